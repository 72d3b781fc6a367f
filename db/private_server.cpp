#include "db/private_server.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "db/child_process.h"
#include "db/data_folder.h"
#include "files/file_descriptor.h"
#include "files/folder.h"

namespace zrk::db {
using files::FileDescriptor;
namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kReadyPollInterval{50};
constexpr std::size_t kSocketPathLimit = sizeof(sockaddr_un{}.sun_path) - 1;

// Whether something listens on the Unix socket at `path`.
bool acceptsConnections(const fs::path& path) {
    if (path.native().size() > kSocketPathLimit) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), kSocketPathLimit);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

std::string seconds(std::chrono::milliseconds duration) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(duration).count()) + " s";
}

// Removes what the folder open as `folder` holds, through descriptors only.
void removeContents(int folder, int depth) noexcept {
    constexpr int kDepthLimit = 16;  // the server makes none; a deeper tree is not ours to chase
    for (const std::string& name : files::namesIn(folder)) {
        if (::unlinkat(folder, name.c_str(), 0) == 0 || depth >= kDepthLimit) continue;
        const FileDescriptor inner(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!inner.valid()) continue;
        removeContents(inner.get(), depth + 1);
        ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
    }
}

constexpr const char* kRunFolderPrefix = "zrk-mysqld-";
// In each run folder, written by us before the folder is handed to the server's user.
constexpr const char* kOwnerFile = "zrktamir.owner";

// "PID START": the process and its start time (clock ticks after boot), which
// tell it apart from a later process that got the same number.
std::string processIdentity(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    // Fields 3 to 22 of the line; the 22nd is the start time.
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }
    return fields ? std::to_string(pid) + " " + field : std::string();
}

std::string readSmallFile(int fd) {
    char buffer[128];
    const ssize_t got = ::pread(fd, buffer, sizeof buffer - 1, 0);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}

// Whether the run folder open as `folder` is one of ours whose program is gone.
bool abandonedRunFolder(int folder) {
    const FileDescriptor owner(::openat(folder, kOwnerFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    // Only a file we wrote (as this user) makes the folder ours.
    if (!owner.valid() || ::fstat(owner.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    std::string identity = readSmallFile(owner.get());
    while (!identity.empty() && identity.back() == '\n') identity.pop_back();
    const auto space = identity.find(' ');
    if (space == std::string::npos) return false;
    pid_t pid = 0;
    try {
        pid = static_cast<pid_t>(std::stol(identity.substr(0, space)));
    } catch (const std::exception&) {
        return false;
    }
    if (pid <= 0 || processIdentity(pid) == identity) return false;  // its program still runs
    // A server still shutting down keeps its pid file until it is gone.
    const FileDescriptor serverPid(::openat(folder, "mysqld.pid", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (serverPid.valid()) {
        try {
            const pid_t server = static_cast<pid_t>(std::stol(readSmallFile(serverPid.get())));
            if (server > 0 && ::kill(server, 0) == 0) return false;
        } catch (const std::exception&) {
        }
    }
    return true;
}

}  // namespace

void removeAbandonedRunFolders(const fs::path& base) {
    const FileDescriptor baseFolder(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!baseFolder.valid()) return;
    for (const std::string& name : files::namesIn(baseFolder.get())) {
        if (!name.starts_with(kRunFolderPrefix)) continue;
        FileDescriptor folder(::openat(baseFolder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.valid() || !abandonedRunFolder(folder.get())) continue;
        removeContents(folder.get(), 0);
        folder.reset();
        ::unlinkat(baseFolder.get(), name.c_str(), AT_REMOVEDIR);  // a link put in its place is not followed
    }
}

namespace {

fs::path runFolderBase(const std::optional<FileOwner>& serverUser) {
    // The server's own user must be able to reach it; a root-only TMPDIR would not do.
    fs::path base = serverUser && serverUser->uid != ::geteuid() ? fs::path("/tmp") : fs::temp_directory_path();
    if ((base / "zrk-mysqld-XXXXXX/mysqld.sock").native().size() > kSocketPathLimit) base = "/tmp";
    return base;
}

}  // namespace

// A private temporary folder (mode 0700) for the server's socket and files,
// removed with everything in it. As root it is handed to the server's user,
// who may then put anything in it: our own file in it (the log) is created
// before that, and nothing in it is ever reached through a symbolic link.
class PrivateServer::RunFolder {
public:
    explicit RunFolder(const std::optional<FileOwner>& serverUser) {
        const fs::path base = runFolderBase(serverUser);
        std::string pattern = (base / (std::string(kRunFolderPrefix) + "XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error(base.string() + " içinde özel klasör oluşturulamadı: " +
                                     std::strerror(errno));
        path_ = pattern;
        folder_ = FileDescriptor(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder_.valid()) fail(path_.string() + " açılamadı", errno);
        log_ = FileDescriptor(::openat(folder_.get(), "server.log",
                                       O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!log_.valid()) fail(path_.string() + " içinde sunucu günlüğü oluşturulamadı", errno);
        // Who made it, so that a later run can tell the folder of a program
        // that was killed (SIGKILL leaves no time to remove it) from a live one.
        const FileDescriptor owner(::openat(folder_.get(), kOwnerFile,
                                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        const std::string identity = processIdentity(::getpid()) + "\n";
        if (!owner.valid() || ::write(owner.get(), identity.data(), identity.size()) != static_cast<ssize_t>(identity.size()))
            fail(path_.string() + " içinde " + std::string(kOwnerFile) + " oluşturulamadı", errno);
        if (serverUser && serverUser->uid != ::geteuid() &&
            ::fchown(folder_.get(), serverUser->uid, serverUser->gid) != 0)
            fail(path_.string() + " " + serverUser->name + " kullanıcısına verilemedi", errno);
    }
    ~RunFolder() { removeAll(); }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    const fs::path& path() const { return path_; }
    int log() const { return log_.get(); }

    // Everything the server wrote to its log so far.
    std::string logText() const {
        std::string text;
        char buffer[8192];
        for (off_t offset = 0;;) {
            const ssize_t got = ::pread(log_.get(), buffer, sizeof buffer, offset);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return text;
            text.append(buffer, static_cast<std::size_t>(got));
            offset += got;
        }
    }

private:
    fs::path path_;
    FileDescriptor folder_;
    FileDescriptor log_;

    [[noreturn]] void fail(const std::string& what, int error) {
        removeAll();
        throw std::runtime_error(what + ": " + std::strerror(error));
    }

    void removeAll() noexcept {
        if (folder_.valid()) removeContents(folder_.get(), 0);
        folder_.reset();
        // A link put in its place is left alone: rmdir does not follow it.
        ::rmdir(path_.c_str());
    }

};

std::vector<fs::path> serverProgramFolders() {
    // The system's own folders first: a folder of PATH may be a user's own.
    std::vector<fs::path> folders{"/usr/sbin", "/usr/local/sbin", "/sbin", "/usr/local/mysql/bin"};
    if (const char* path = std::getenv("PATH")) {
        std::istringstream entries(path);
        for (std::string entry; std::getline(entries, entry, ':');)
            if (!entry.empty()) folders.emplace_back(entry);
    }
    return folders;
}

namespace {

// What root runs must be no one else's to change: the program and its folder
// belong to root or to us, and neither group nor others may write them.
bool onlyOursToChange(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && (status.st_uid == 0 || status.st_uid == ::geteuid()) &&
           (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

fs::path findServerProgram(const std::vector<fs::path>& folders) {
    std::string skipped;
    for (const char* name : {"mariadbd", "mysqld"}) {
        for (const fs::path& folder : folders) {
            const fs::path candidate = folder / name;
            std::error_code error;
            if (!fs::is_regular_file(candidate, error) || ::access(candidate.c_str(), X_OK) != 0) continue;
            if (onlyOursToChange(folder) && onlyOursToChange(candidate)) return candidate;
            if (skipped.empty()) skipped = candidate.string();
        }
    }
    throw std::runtime_error(
        "MariaDB sunucu programı (mariadbd ya da mysqld) bulunamadı; mariadb-server paketini kurun" +
        (skipped.empty() ? std::string()
                         : " (" + skipped + " kullanılmadı: o ya da klasörü root'a veya bu kullanıcıya ait değil ya da "
                                            "başkaları da yazabiliyor)"));
}

std::vector<std::string> privateServerArguments(const ServerLaunch& launch) {
    const fs::path& run = launch.runDir;
    std::vector<std::string> arguments = {
        "--no-defaults",  // must come first: no option file changes what follows
        "--datadir=" + launch.dataDir.string(),
        "--socket=" + (run / "mysqld.sock").string(),
        "--pid-file=" + (run / "mysqld.pid").string(),
        "--tmpdir=" + run.string(),
        "--skip-networking",
        "--skip-grant-tables",
        // Nothing but our statements may change the data: no replication, no events.
        "--skip-slave-start",
        "--event-scheduler=DISABLED",
        // A small footprint for one client doing table maintenance.
        "--max-connections=16",
        "--innodb-buffer-pool-size=32M",
        "--innodb-buffer-pool-dump-at-shutdown=OFF",
        "--innodb-buffer-pool-load-at-startup=OFF",
        "--key-buffer-size=16M",
        "--aria-pagecache-buffer-size=16M",
    };
    if (launch.redoLogSize) arguments.push_back("--innodb-log-file-size=" + std::to_string(*launch.redoLogSize));
    if (launch.user) arguments.push_back("--user=" + *launch.user);
    return arguments;
}

std::string startupErrorSummary(std::string_view log) {
    static constexpr std::string_view kTag = "[ERROR] ";
    std::istringstream in{std::string(log)};
    std::string firstError;
    std::string lastError;
    std::string lastLine;
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        lastLine = line;
        const auto tag = line.find(kTag);
        if (tag == std::string::npos) continue;
        const std::string text = line.substr(tag + kTag.size());
        if (text == "Aborting") continue;  // closes every failed start-up and says nothing
        if (firstError.empty()) firstError = text;
        lastError = text;
    }
    if (firstError.empty()) return lastLine;
    return firstError == lastError ? firstError : firstError + " (son hata: " + lastError + ")";
}

std::string lastLogLines(std::string_view log, std::size_t count) {
    std::vector<std::string_view> lines;
    while (!log.empty()) {
        const auto end = log.find('\n');
        const std::string_view line = log.substr(0, end);
        if (!line.empty()) lines.push_back(line);
        log.remove_prefix(end == std::string_view::npos ? log.size() : end + 1);
    }
    std::string tail;
    for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
        tail.append(lines[i]).push_back('\n');
    return tail;
}

PrivateServer::PrivateServer(const PrivateServerOptions& options) : options_(options) {
    dataDir_ = checkDataFolder(options.dataDir);
    ensureNoServerHolds(dataDir_);
    for (const fs::path& base : {fs::path("/tmp"), fs::temp_directory_path()}) removeAbandonedRunFolders(base);
    const fs::path program = options.program.empty() ? findServerProgram(serverProgramFolders()) : options.program;

    // As root, run the server as the folder's owner: repaired files keep the owner the real server needs.
    std::optional<FileOwner> serverUser;
    if (::geteuid() == 0) serverUser = ownerOf(dataDir_);

    runFolder_ = std::make_unique<RunFolder>(serverUser);
    socket_ = runFolder_->path() / "mysqld.sock";
    const ServerLaunch launch{dataDir_, runFolder_->path(),
                              serverUser ? std::optional<std::string>(serverUser->name) : std::nullopt,
                              redoLogSize(dataDir_)};
    child_ = std::make_unique<ChildProcess>(program, privateServerArguments(launch), runFolder_->log());
    waitUntilReady();
}

PrivateServer::~PrivateServer() { stop(false); }

pid_t PrivateServer::pid() const { return child_->pid(); }

void PrivateServer::stop(bool shutdownRequested) {
    if (shutdownRequested && child_->waitForExit(options_.shutdownTimeout)) return;
    child_->terminate(options_.shutdownTimeout);
}

bool socketLeadsTo(int connectedSocket, pid_t pid) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(connectedSocket, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.pid == pid;
}

void PrivateServer::requireServes(int sessionSocket) const {
    if (!socketLeadsTo(sessionSocket, child_->pid()))
        throw std::runtime_error(socket_.string() + " soketi \"" + dataDir_.string() +
                                 "\" üzerinde başlatılan MariaDB sunucusuna gitmiyor; yerine başkası konmuş");
}

std::string PrivateServer::endReport(std::chrono::milliseconds wait) {
    constexpr std::size_t kLogLines = 10;
    if (!child_->waitForExit(wait)) return {};
    return "\"" + dataDir_.string() + "\" veri klasöründeki MariaDB sunucusu sona erdi (" + child_->exitDescription() +
           "); günlüğünün son satırları:\n" + lastLogLines(runFolder_->logText(), kLogLines);
}

void PrivateServer::waitUntilReady() {
    const auto deadline = std::chrono::steady_clock::now() + options_.startupTimeout;
    for (;;) {
        if (!child_->running())
            throw std::runtime_error(failure("başlatılamadı (" + child_->exitDescription() + ")"));
        if (acceptsConnections(socket_)) return;
        if (std::chrono::steady_clock::now() >= deadline) {
            const std::string message = failure(seconds(options_.startupTimeout) + " içinde hazır olmadı");
            child_->terminate(options_.shutdownTimeout);
            throw std::runtime_error(message);
        }
        std::this_thread::sleep_for(kReadyPollInterval);
    }
}

std::string PrivateServer::failure(const std::string& what) const {
    const std::string line = startupErrorSummary(runFolder_->logText());
    return "\"" + dataDir_.string() + "\" veri klasöründeki MariaDB sunucusu " + what +
           (line.empty() ? "" : ": " + line);
}

}  // namespace zrk::db
