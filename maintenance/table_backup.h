#pragma once
// The byte-exact copy of a MyISAM or Aria table's files that is taken before
// the table is repaired, so that a repair that loses rows never loses the
// original with them.

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace zrk {

// Where the server keeps a table, as the server itself says.
struct TableFiles {
    std::string serverDataDir;   // @@datadir
    std::string serverHostName;  // @@hostname
    std::string databaseFolder;  // the database's folder name in the server's file name encoding
    std::string fileStem;        // the table's file name without extension, in the same encoding
};

class TableBackup {
public:
    virtual ~TableBackup() = default;
    // Copies the table's files and returns the folder that holds the copy.
    // Throws std::runtime_error saying why no copy could be made. A pass on
    // several connections calls it from several threads.
    virtual std::string copy(const TableFiles& table) = 0;
};

// Copies from the data folder on this machine into
// `<root>/<date-time of the pass>/<database folder>/`. A server on another
// machine, or one whose data folder is not `localDataDir`, cannot be copied from.
class FolderBackup final : public TableBackup {
public:
    FolderBackup(std::filesystem::path root, std::filesystem::path localDataDir,
                 std::chrono::system_clock::time_point passStart = std::chrono::system_clock::now());
    std::string copy(const TableFiles& table) override;

    // The machine's own name, which a server on it reports as @@hostname.
    std::string localHostName;

private:
    std::filesystem::path passFolder();  // made at the first copy

    std::mutex mutex_;
    std::filesystem::path root_;
    std::filesystem::path localDataDir_;
    std::string stamp_;
    std::optional<std::filesystem::path> passFolder_;
};

// "2026-12-12_20-55-24" in local time: sorts by time and is a valid folder name everywhere.
std::string passTimestamp(std::chrono::system_clock::time_point time);
std::string thisHostName();

}  // namespace zrk
