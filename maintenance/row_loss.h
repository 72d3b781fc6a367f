#pragma once
// Telling a row counter that was wrong from rows a repair really dropped.
//
// "Number of rows changed from X to Y" only compares the index's row counter
// with the rows the repair could read. Whether the missing ones ever existed
// shows in the copy taken before the repair (the index header's recorded data
// length against the data file's real size) and in the repair's own messages
// about records it skipped. A USE_FRM repair starts from an empty index, so
// its X says nothing: the rows before then come from the copy's header, or
// stay unknown. A partitioned table prints one such line per partition whose
// count changed; the table's counts are the sums over every partition.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "maintenance/report.h"

namespace zrk {

// What a MyISAM (.MYI) or Aria (.MAI) index header records of its table.
struct IndexHeaderState {
    std::uint64_t records = 0;
    std::uint64_t deleted = 0;
    std::uint64_t dataFileLength = 0;  // bytes of the data file in use
    bool operator==(const IndexHeaderState&) const = default;
};

// The header's state from the first bytes of an index file; nothing when the
// bytes are not a MyISAM or Aria index header.
std::optional<IndexHeaderState> parseIndexHeader(std::string_view bytes);

// What the copy of a table's files says about the table as it was found. A
// partitioned table's counts and sizes are those of all its partitions.
struct CopiedFiles {
    std::optional<IndexHeaderState> index;      // no index file, or not a readable header (of some partition)
    std::optional<std::uint64_t> dataFileSize;  // no data file (of some partition)
    std::size_t partitions = 0;                 // 0: the table is not partitioned
    // A partitioned table's data files shorter than their headers record, each
    // with both sizes: a sum would hide one behind another's slack.
    std::vector<std::string> shortDataFiles;
};

// Reads `fileStem`.MYI/.MYD (or .MAI/.MAD) in the copy's folder, or each
// partition's files when the copy holds the table's `.par` file, through the
// folder's descriptor: no link followed, no wait on a FIFO, regular files
// only. What cannot be read is left out.
CopiedFiles readCopiedFiles(const std::string& folder, const std::string& fileStem);

// The repair's messages about records it skipped or found wrong.
bool isSkippedRecordMessage(const ResultRow& row);

// From the table's repair statements and the copy (nothing when no copy was
// taken): sets rowsBefore, rowsAfter, rowLoss and rowLossEvidence.
void judgeRowLoss(TableReport& report, const std::optional<CopiedFiles>& copy);

}  // namespace zrk
