#pragma once
// Real MariaDB data folders for tests of the "mysqld-5" protocol: made with
// mariadb-install-db in a temporary folder, opened by a normal server when a
// test needs one, and removed afterwards.

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_server.h"

namespace zrk::db {
class ChildProcess;
}

namespace zrk::test {

// A file's bytes as they are on disk, and bytes put over a file: how the
// tests damage table files and compare copies with their originals.
inline std::string bytesOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A new folder in the temporary folder that the server's account can enter;
// removed with its contents.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A fresh data folder (owned by the "mysql" account when the tests run as
// root, as a packaged server's is) with a small redo log.
class DataFolder {
public:
    DataFolder();
    ~DataFolder();
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;

    const std::filesystem::path& path() const { return data_; }
    // Settings that open `database` of this folder through "mysqld-5".
    ConnectionSettings settings(const std::string& database) const;

private:
    TempFolder root_;
    std::filesystem::path data_;
};

// A normal server on a data folder, as its owner, reachable only through its
// own socket; shut down when the object goes.
class FolderServer {
public:
    // `extra`: more of the server's options.
    explicit FolderServer(const std::filesystem::path& dataDir, const std::vector<std::string>& extra = {});
    ~FolderServer();
    FolderServer(const FolderServer&) = delete;
    FolderServer& operator=(const FolderServer&) = delete;

    pid_t pid() const;
    void exec(const std::string& sql);
    Rows rows(const std::string& sql);  // NULL becomes ""

private:
    TempFolder runDir_;
    std::unique_ptr<db::ChildProcess> process_;
    void* mysql_ = nullptr;
};

// Processes running a server program on `dataDir` (by their command lines).
std::vector<pid_t> serverProcessesOn(const std::filesystem::path& dataDir);

}  // namespace zrk::test
