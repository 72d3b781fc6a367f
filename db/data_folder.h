#pragma once
// Checks on a MariaDB data folder before a private server may open it.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zrk::db {

// The folder as an absolute path, once it exists, is a folder, holds the
// `mysql` system database and (when we are not root) is ours: owned by us
// and writable. A
// server started on anything else would create a new data folder there.
std::filesystem::path checkDataFolder(const std::string& dataDir);

// Refuses at once a folder whose aria_log_control or ibdata1 a running server
// has locked (it would otherwise wait out its own lock retries, then fail),
// or that a server program on this machine works in (its Aria log and InnoDB
// files may lie elsewhere), saying so differently when that server is another
// connection's private one.
void ensureNoServerHolds(const std::filesystem::path& dataDir);

struct FileOwner {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;  // the account name, or the number when it has none
};
FileOwner ownerOf(const std::filesystem::path& path);

// The size of the existing InnoDB redo log, so that the private server does
// not resize it (it would otherwise rewrite it to its own default size).
std::optional<std::uintmax_t> redoLogSize(const std::filesystem::path& dataDir);

}  // namespace zrk::db
