#pragma once
// Putting the copy of a table's files, taken before a repair, back in place
// of the table's files on the server that holds the table. The copy must be
// as its note (kopya.json) recorded it; the files it replaces are kept beside
// the table; the table is write-locked and flushed while its files change.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "maintenance/connection.h"
#include "maintenance/copy_manifest.h"

namespace zrk {

struct RestoredTable {
    std::string table;
    std::string database;
    std::vector<std::string> restored;   // the files put back, as paths in the server's data folder
    std::vector<std::string> keptAside;  // the files they replaced, renamed beside them
    std::string note;                    // what the operator must know of the table now; may be empty
};

// The tables noted in the copy at `copyFolder` (all, or only `table`), each
// checked against the note: throws std::runtime_error saying why when there
// is no note, the table is not in it, or a file's size or checksum no longer
// matches (the copy is then never put back).
std::vector<CopiedTable> checkedCopy(const std::filesystem::path& copyFolder, const std::optional<std::string>& table);

// Puts `table`'s files from `copyFolder` back on the server of `connection`,
// which is connected to the table's database and runs on this machine. The
// files are read and checked again as they are written; on any failure the
// table's own files are put back as they were.
RestoredTable restoreTable(Query& query, Connection& connection, const std::filesystem::path& copyFolder,
                           const CopiedTable& table, std::chrono::system_clock::time_point now);

}  // namespace zrk
