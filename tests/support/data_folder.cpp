/*
 * Provides throwaway MariaDB data folders and servers for tests. TempFolder gets a unique folder
 * from mkdtemp and removes it with its contents. DataFolder runs mariadb-install-db into `data`
 * inside such a folder. FolderServer starts a server on a given data folder, keeping its socket,
 * pid file, temporary files and log in its own run folder, and waits until a client connection
 * succeeds. That one connection carries all later SQL and is closed before the server is
 * terminated. serverProcessesOn finds running servers by scanning /proc command lines.
 */
#include "tests/support/data_folder.h"

#include <mysql.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "db/child_process.h"
#include "db/private_server.h"

namespace zrk::test {
namespace fs = std::filesystem;

namespace {

// Serves twice: as the deadline for the first connection, and as the grace period for terminate in
// the destructor.
constexpr std::chrono::seconds kServerTimeout{60};

// The account that owns test data folders when we run as root.
std::string serverAccount() { return ::getpwnam("mysql") != nullptr ? "mysql" : "root"; }

// Only with effective uid 0 does the server get --user: the "mysql" account if getpwnam finds it,
// otherwise root. Any other caller's server runs as that caller.
std::vector<std::string> userOption() {
    if (::geteuid() != 0) return {};
    return {"--user=" + serverAccount()};
}

// The first folder from db::serverProgramFolders that holds `name` wins. An error while checking a
// folder counts as absence, and only when every folder misses does it throw.
fs::path programOnPath(const std::string& name) {
    for (const fs::path& folder : db::serverProgramFolders()) {
        std::error_code unreadable;
        if (fs::exists(folder / name, unreadable)) return folder / name;
    }
    throw std::runtime_error(name + " not found: install mariadb-server");
}

// There is no error check: a missing or unreadable file gives empty text. It only feeds error
// messages, which must not throw in turn.
std::string fileText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// mkdtemp replaces the six X's with a unique suffix and creates the folder with mode 0700, so a
// clash with an existing name cannot happen.
TempFolder::TempFolder(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern);
    path_ = pattern;
    // The server's own account must be able to reach what is inside.
    fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

// root_ is declared before data_, so it exists when data_ is built from its path. The `data`
// folder itself is created by mariadb-install-db, not here.
DataFolder::DataFolder() : root_("zrk-datafolder-"), data_(root_.path() / "data") {
    // Its own temporary folder: parallel installs must not meet in /tmp.
    const fs::path tmp = root_.path() / "tmp";
    fs::create_directory(tmp);
    // Mode 0777, because under --user the installer runs as another account that must write its
    // temporary files here.
    fs::permissions(tmp, fs::perms::all);
    std::vector<std::string> arguments = {"--no-defaults",
                                          "--datadir=" + data_.string(),
                                          "--tmpdir=" + tmp.string(),
                                          "--auth-root-authentication-method=normal",
                                          "--skip-test-db",
                                          "--innodb-log-file-size=8M"};
    for (const std::string& option : userOption()) arguments.push_back(option);
    const fs::path log = root_.path() / "install.log";
    db::ChildProcess install(programOnPath("mariadb-install-db"), arguments, log);
    // Failure covers both an install still running after 120 s and an exit description other than
    // the success text. The install log goes into the error.
    if (!install.waitForExit(std::chrono::seconds(120)) || install.exitDescription() != "çıkış durumu 0")
        throw std::runtime_error("mariadb-install-db failed: " + fileText(log));
}

DataFolder::~DataFolder() = default;

// Only protocol, database and dataDir carry meaning for "mysqld-5". The folder is named by the
// data path, so host and credentials are not used to reach it.
ConnectionSettings DataFolder::settings(const std::string& database) const {
    ConnectionSettings s;
    s.protocol = "mysqld-5";
    s.host = "ignored.invalid";
    s.user = "ignored";
    s.password = "ignored";
    s.database = database;
    s.dataDir = data_.string();
    return s;
}

FolderServer::FolderServer(const fs::path& dataDir, const std::vector<std::string>& extra)
    : runDir_("zrk-folderserver-") {
    const fs::path& run = runDir_.path();
    // Mode 0777 only as root, because the server then runs under another account that must create
    // its socket and pid file here.
    if (::geteuid() == 0) fs::permissions(run, fs::perms::all);  // the server's account writes its socket here
    const fs::path socket = run / "mysqld.sock";
    std::vector<std::string> arguments = {"--no-defaults",
                                          "--datadir=" + dataDir.string(),
                                          "--socket=" + socket.string(),
                                          "--pid-file=" + (run / "mysqld.pid").string(),
                                          "--tmpdir=" + run.string(),
                                          "--skip-networking",
                                          "--innodb-buffer-pool-size=32M",
                                          "--innodb-log-file-size=8M"};
    for (const std::string& option : userOption()) arguments.push_back(option);
    // The caller's options come after the fixed ones, so they can add to them or repeat one of
    // them.
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    process_ = std::make_unique<db::ChildProcess>(db::findServerProgram(db::serverProgramFolders()), arguments,
                                                  run / "server.log");
    // Stored before any attempt so the destructor can close it. On a failed start it is closed and
    // cleared here, because a constructor that throws never runs the destructor.
    auto* mysql = mysql_init(nullptr);
    mysql_ = mysql;
    mysql_optionsv(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const auto deadline = std::chrono::steady_clock::now() + kServerTimeout;
    // Connects as root with an empty password through the socket alone, retrying every 50 ms. A
    // server process that exits fails at once with its log, and so does a server still not
    // answering after 60 s.
    while (mysql_real_connect(mysql, "localhost", "root", "", nullptr, 0, socket.c_str(), 0) == nullptr) {
        if (!process_->running() || std::chrono::steady_clock::now() > deadline) {
            const std::string log = fileText(run / "server.log");
            mysql_close(mysql);
            mysql_ = nullptr;
            throw std::runtime_error("the server on " + dataDir.string() + " did not start: " + log);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The client connection is closed first, then the server gets up to kServerTimeout to stop.
FolderServer::~FolderServer() {
    if (mysql_ != nullptr) mysql_close(static_cast<MYSQL*>(mysql_));
    process_->terminate(kServerTimeout);  // SIGTERM: a clean shutdown
}

pid_t FolderServer::pid() const { return process_->pid(); }

// Runs the statement through rows and drops any result.
void FolderServer::exec(const std::string& sql) { rows(sql); }

Rows FolderServer::rows(const std::string& sql) { return runSql(mysql_, sql); }

// Matches the argument text exactly, so the same folder spelled differently, for example with a
// trailing slash, is not found. Non-numeric /proc entries are skipped. If /proc cannot be listed,
// `error` is set, the loop does nothing and the result is empty.
std::vector<pid_t> serverProcessesOn(const fs::path& dataDir) {
    const std::string wanted = "--datadir=" + dataDir.string();
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::string argument;
        while (std::getline(in, argument, '\0')) {
            if (argument == wanted) {
                found.push_back(static_cast<pid_t>(std::stol(name)));
                break;
            }
        }
    }
    return found;
}

}  // namespace zrk::test
