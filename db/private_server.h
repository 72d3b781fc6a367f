#pragma once
// A MariaDB server run privately on one data folder for the life of this
// object: no network, a socket in a folder only we (and the server's user) can
// enter, no grant tables, its log captured. It is shut down and reaped before
// the object goes, whatever path leads there.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zrk::db {

class ChildProcess;

// The folders searched for the server program: the usual sbin folders, then PATH.
std::vector<std::filesystem::path> serverProgramFolders();
// The first "mariadbd", then the first "mysqld", in `folders`, skipping one
// that another user could change (it or its folder not root's or ours, or
// writable by group or others). Throws when there is none.
std::filesystem::path findServerProgram(const std::vector<std::filesystem::path>& folders);

struct ServerLaunch {
    std::filesystem::path dataDir;
    std::filesystem::path runDir;     // socket, pid file, temporary files
    std::optional<std::string> user;  // --user, needed when we run as root
    std::optional<std::uintmax_t> redoLogSize;
};
// Every flag the private server gets.
std::vector<std::string> privateServerArguments(const ServerLaunch& launch);

struct PrivateServerOptions {
    std::string dataDir;
    std::filesystem::path program;  // empty: findServerProgram(serverProgramFolders())
    std::chrono::milliseconds startupTimeout{std::chrono::seconds(60)};
    std::chrono::milliseconds shutdownTimeout{std::chrono::seconds(60)};
};

class PrivateServer {
public:
    // Checks the folder, starts the server and waits until it takes connections.
    // Throws std::runtime_error with the server's own error lines when it cannot.
    explicit PrivateServer(const PrivateServerOptions& options);
    ~PrivateServer();  // stop(false)
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    const std::filesystem::path& socketPath() const { return socket_; }
    pid_t pid() const;

    // Refuses a client session (its socket descriptor) whose other end is not
    // this server: its folder belongs to the data folder's owner, who could
    // put a link to another server's socket in place of ours.
    void requireServes(int sessionSocket) const;

    // Once the server has ended (waiting up to `wait` for that): how it ended
    // and the last lines of its log. Empty while it runs.
    std::string endReport(std::chrono::milliseconds wait);

    // Waits for the server to end: first for a shutdown already asked for
    // through a client session (when `shutdownRequested`), then after SIGTERM,
    // and at last after SIGKILL. Idempotent.
    void stop(bool shutdownRequested);

private:
    class RunFolder;

    PrivateServerOptions options_;
    std::filesystem::path dataDir_;
    std::unique_ptr<RunFolder> runFolder_;  // outlives the child, which uses it
    std::filesystem::path socket_;
    std::unique_ptr<ChildProcess> child_;

    void waitUntilReady();
    std::string failure(const std::string& what) const;
};

// What a server log says about a failed start: its first error (usually the
// cause), and its last one when that differs; a log without errors gives its
// last line. "Aborting", which ends every failed start, is left out.
std::string startupErrorSummary(std::string_view log);

// Removes the run folders ("zrk-mysqld-*") in `base` that a program of ours
// made (its owner file is ours) and that outlived it: the program that made
// it is gone and no server runs there. Through folder descriptors, never
// following a link. Called before each private server starts.
void removeAbandonedRunFolders(const std::filesystem::path& base);

// Whether the other end of a connected Unix socket is the process `pid`.
bool socketLeadsTo(int connectedSocket, pid_t pid);

// The last `count` non-empty lines of a log, each ending in a line break.
std::string lastLogLines(std::string_view log, std::size_t count);

}  // namespace zrk::db
