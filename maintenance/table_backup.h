#pragma once
// The byte-exact copy of a MyISAM or Aria table's files that is taken before
// the table is repaired, so that a repair that loses rows never loses the
// original with them.

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_descriptor.h"

namespace zrk {

// Where the server keeps a table, as the server itself says.
struct TableFiles {
    std::string serverDataDir;   // @@datadir
    std::string serverHostName;  // @@hostname
    std::string databaseFolder;  // the database's folder name in the server's file name encoding
    std::string fileStem;        // the table's file name without extension, in the same encoding
    // The session's server is proven to be this machine's, working in
    // serverDataDir: the copy is taken from there.
    bool serverHere = false;
    // The check that found the damage marked the table crashed in its index
    // file. "Upgrade required", a missing data file and misplaced rows set no mark.
    bool crashMarkExpected = true;
};

// The files could be copied, but they are no longer the table as the check
// found it: another session reached the table first. No copy is kept.
class NotTheOriginal : public std::runtime_error {
public:
    NotTheOriginal(const std::string& message, bool byServer, std::string serverCopy)
        : std::runtime_error(message), repairedByServer(byServer), serverBackup(std::move(serverCopy)) {}
    bool repairedByServer;     // the server's own recovery repaired the table (myisam/aria_recover_options)
    std::string serverBackup;  // the copy of the data file the server left, when it left one
};

class TableBackup {
public:
    virtual ~TableBackup() = default;
    // Copies the files of a table that a check has just found damaged and
    // returns the folder that holds the copy. Throws NotTheOriginal when the
    // files were changed by someone else since, std::runtime_error saying why
    // no copy could be made otherwise. A pass on several connections calls it
    // from several threads.
    virtual std::string copy(const TableFiles& table) = 0;
    // Notes, with the copy in `folder` (what copy() returned), what the repair
    // after it did. Copies that keep no note ignore it.
    virtual void noteVerdict(const std::string& folder, const std::string& fileStem, const std::string& verdict) {
        (void)folder, (void)fileStem, (void)verdict;
    }
};

// Copies from the server's data folder on this machine into
// `<root>/<date-time of the pass>/<database's name>/` (copyFolderName), with
// a note of what was copied (kopya.json, copy_manifest.h). The server's own
// @@datadir is the source when the server is proven to be this machine's;
// `dataDirOverride` (a folder the operator named) must then be that same
// folder, and is required when the session cannot tell where its server runs.
// A server on another machine cannot be copied from. A root that another user
// could write is refused. The pass's folder is made at the first copy that is
// kept (none is left behind empty) and then used through its descriptor only;
// every file is opened without following a link, and only regular files are copied.
class FolderBackup final : public TableBackup {
public:
    FolderBackup(std::filesystem::path root, std::optional<std::filesystem::path> dataDirOverride,
                 std::chrono::system_clock::time_point passStart = std::chrono::system_clock::now());
    std::string copy(const TableFiles& table) override;
    void noteVerdict(const std::string& folder, const std::string& fileStem, const std::string& verdict) override;

    // The machine's own name, which a server on it reports as @@hostname.
    std::string localHostName;

    // Where a test may pause a copy: before anything is opened, and once the
    // table's files are open and the copy's folder is ready.
    enum class Stage { Starting, FilesOpened };
    std::function<void(Stage, const TableFiles&)> pauseAt;

private:
    int passFolder();  // made at the first copy
    void removeIfEmpty(const std::string& databaseFolder);

    std::mutex mutex_;
    std::filesystem::path root_;
    std::optional<std::filesystem::path> dataDirOverride_;
    std::chrono::system_clock::time_point passStart_;
    std::string stamp_;
    std::string passName_;  // the pass folder's name under the root: stamp_, or the next free one
    files::FileDescriptor rootFolder_;
    files::FileDescriptor passFolder_;
    bool anyKept_ = false;
};

// The backup folder, reached one folder at a time through the one above it,
// as the copies reach it: refused (std::runtime_error saying why) where anyone
// but root and this user could change it or a folder above it (sticky ones
// such as /tmp aside), or where a link on the way could be another user's.
// With `create` what is missing is made; without, a missing folder gives an
// invalid descriptor.
files::FileDescriptor openBackupRoot(const std::filesystem::path& root, bool create);

// "2026-12-12_20-55-24" in local time: sorts by time and is a valid folder name everywhere.
std::string passTimestamp(std::chrono::system_clock::time_point time);
std::string thisHostName();

// The names of a partitioned table's partitions (as its file names carry them)
// from the `.par` file's bytes; nullopt when the bytes are not such a file.
std::optional<std::vector<std::string>> partitionNames(std::string_view parFile);

}  // namespace zrk
