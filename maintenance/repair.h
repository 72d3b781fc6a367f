#pragma once
// Repairing a table the check found in error, without losing the original.
//
// A MyISAM or Aria table's files are copied first (PassOptions::backup).
// With the copy in hand the repair escalates: REPAIR ... USE_FRM when the
// index file is missing or unreadable, REPAIR ... EXTENDED when a plain repair
// leaves the table in error. Without a copy only a plain REPAIR runs. Every
// repair is followed by one more check, and only a clean check makes the
// table repaired. The rows the server reports before and after are kept.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "maintenance/passes.h"
#include "maintenance/report.h"

namespace zrk {

// `checkRows`: what the check that found the damage answered.
void repairTable(TableReport& report, const TableWork& work, const std::string& table,
                 const std::vector<ResultRow>& checkRows);

// An error row saying that the table's index file (.MYI or .MAI) is missing or
// cannot be read: "Can't find file" naming it, or an error number that means
// so (not found, no access, not a table file).
bool indexFileMissing(const ResultRow& row);
// indexFileMissing, or an index file whose header the server does not recognise
// ("Incorrect file format"): either way only USE_FRM can rebuild it.
bool indexFileUnreadable(const ResultRow& row);

struct RowCount {
    std::uint64_t before = 0;
    std::uint64_t after = 0;
};
// "Number of rows changed from X to Y".
std::optional<RowCount> rowsChanged(const ResultRow& row);

}  // namespace zrk
