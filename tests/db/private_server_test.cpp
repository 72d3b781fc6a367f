/*
 * Runs the mysqld-5 connection against a real MariaDB data folder that no server has open, where
 * the connection starts a private server of its own. The fixture fills the folder through a
 * FolderServer and ends that server before each test. Tests then run maintenance passes, inspect
 * the run folder and socket, race a second connection or an outside server against the first, kill
 * processes and plant links. Most tests end by checking that serverProcessesOn finds no server
 * still on the folder. QuietOperator answers every confirmation Yes and records the messages a
 * pass shows, and SocketSession opens a second plain session on the private server's socket.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <mysql.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "db/data_folder.h"
#include "db/mariadb_connection.h"
#include "maintenance/operator.h"
#include "maintenance/passes.h"
#include "tests/support/data_folder.h"
#include "tests/support/error_text.h"

namespace zrk::db {
namespace {
namespace fs = std::filesystem;

using test::DataFolder;
using test::errorOf;
using test::FolderServer;
using test::serverProcessesOn;

// The operator of a pass that is answered Yes and otherwise only watched.
class QuietOperator : public Operator {
public:
    explicit QuietOperator(ConnectionSettings settings) : settings_(std::move(settings)) {}
    ConnectionSettings connectionSettings() const override { return settings_; }
    void showProgress() override {}
    void hideProgress() override {}
    void setProgressMaximum(int) override {}
    void setProgressPosition(int) override {}
    std::string statusLine() const override { return status_; }
    void setStatusLine(const std::string& text) override { status_ = text; }
    void showMessage(const std::string& text) override { messages.push_back(text); }
    bool confirm(const std::string&) override { return true; }
    void setWaitCursor(bool) override {}
    // Passes call this while they work; with failWhileWorking set it throws, which lets a test end
    // a pass partway in an error and then check what is left running.
    void processEvents() override {
        if (failWhileWorking) throw std::runtime_error("the window went away");
    }

    // Every text the pass showed, in order; tests compare the whole list or print the first one as
    // context for a failure.
    std::vector<std::string> messages;
    bool failWhileWorking = false;

private:
    ConnectionSettings settings_;
    std::string status_;
};

// Created by SetUp, named in the settings of most tests, and also the folder name inside the data
// folder that databaseDir builds on.
constexpr const char* kDatabase = "zrk_demo";

// A stopped data folder with a database of MyISAM, Aria and InnoDB tables.
class MariadbDataFolder : public testing::Test {
protected:
    // The braces end the FolderServer's lifetime before any test body runs; the class comment
    // promises a stopped folder, and tests that start their own server or count server processes
    // rely on that.
    void SetUp() override {
        {
            FolderServer server(folder_.path());
            server.exec(std::string("CREATE DATABASE ") + kDatabase + " CHARACTER SET utf8mb4");
            server.exec(std::string("USE ") + kDatabase);
            // Five tables of ten rows each: a MyISAM table to stay healthy and one to damage, an
            // Aria table to damage, an InnoDB table, and one named in Turkish letters; the later
            // counts of 5 tables and 10 rows rest on this list.
            for (const auto& [table, engine] :
                 std::vector<std::pair<std::string, std::string>>{{"healthy", "MyISAM"},
                                                                  {"damaged", "MyISAM"},
                                                                  {"aria damaged", "Aria"},
                                                                  {"inno", "InnoDB"},
                                                                  {"şüğıİöç", "MyISAM"}}) {
                server.exec("CREATE TABLE `" + table + "` (id INT PRIMARY KEY, v VARCHAR(40)) ENGINE=" + engine);
                for (int i = 1; i <= 10; ++i)
                    server.exec("INSERT INTO `" + table + "` VALUES (" + std::to_string(i) + ", 'row')");
            }
        }
    }

    // Damages two tables (MyISAM and Aria) while no server has the folder open.
    void damageTables() {
        test::corruptRowCount(databaseDir() / "damaged.MYI");
        // MariaDB writes a space in a table name as @0020 in its file names, so the Aria index of
        // "aria damaged" is this file.
        test::corruptRowCount(databaseDir() / "aria@0020damaged.MAI");
    }

    fs::path databaseDir() const { return folder_.path() / kDatabase; }

    // Comparing with an empty vector rather than calling empty() makes a failure print the pids
    // that are still running.
    void expectNoServerLeft() const { EXPECT_EQ(serverProcessesOn(folder_.path()), std::vector<pid_t>{}); }

    DataFolder folder_;
};

// Finds a table's entry by exact name; throwing instead of returning end makes a missing table
// fail the test with its name rather than dereference end.
const TableReport& reportOf(const PassReport& report, const std::string& table) {
    const auto it =
        std::find_if(report.tables.begin(), report.tables.end(), [&](const TableReport& t) { return t.name == table; });
    if (it == report.tables.end()) throw std::runtime_error("no report for " + table);
    return *it;
}

TEST_F(MariadbDataFolder, CheckAndRepairFixesTheDamagedTablesOfAStoppedFolder) {
    damageTables();
    // The folder's owner and the InnoDB redo log size are taken before the pass, so the checks
    // after it can show that repair changed neither file ownership nor the log's size.
    struct stat folderInfo {};
    ASSERT_EQ(::stat(folder_.path().c_str(), &folderInfo), 0);
    const uid_t owner = folderInfo.st_uid;
    const auto redoLogSize = fs::file_size(folder_.path() / "ib_logfile0");
    {
        MariaConnection connection;
        MariaQuery query(connection);
        QuietOperator op(folder_.settings(kDatabase));
        const std::optional<PassReport> report = checkAndRepairDatabase(connection, query, op);
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ(reportOf(*report, "damaged").outcome, Outcome::Repaired);
        EXPECT_EQ(reportOf(*report, "aria damaged").outcome, Outcome::Repaired);
        for (const char* table : {"healthy", "inno", "şüğıİöç"})
            EXPECT_EQ(reportOf(*report, table).outcome, Outcome::Ok) << table;
        // Each raised row counter reads as one row lost; nothing is a problem.
        EXPECT_FALSE(report->hasProblems()) << op.messages.at(0);
        // Disconnecting is expected to stop the private server, so expectNoServerLeft follows at
        // once, before the repaired files are inspected.
        connection.setConnected(false);
        expectNoServerLeft();
    }

    // Repaired files keep the owner a packaged server runs as.
    for (const auto& entry : fs::directory_iterator(databaseDir())) {
        struct stat info {};
        ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, owner) << entry.path();
    }
    EXPECT_EQ(fs::file_size(folder_.path() / "ib_logfile0"), redoLogSize) << "the redo log was resized";

    // A normally started server must then pass CHECK TABLE on every table and count all ten rows,
    // so repair kept the data and left files a regular server accepts.
    FolderServer normal(folder_.path());
    normal.exec(std::string("USE ") + kDatabase);
    for (const char* table : {"healthy", "damaged", "aria damaged", "inno", "şüğıİöç"}) {
        const test::Rows check = normal.rows(std::string("CHECK TABLE `") + table + "`");
        // CHECK TABLE can return several rows for one table; the last row holds the final status,
        // and column 3 is its Msg_text.
        EXPECT_EQ(check.back().at(3), "OK") << table;
        EXPECT_EQ(normal.rows(std::string("SELECT COUNT(*) FROM `") + table + "`"), (test::Rows{{"10"}})) << table;
    }
}

TEST_F(MariadbDataFolder, OptimizeAndAnalyzeRunThroughThePrivateServer) {
    MariaConnection connection;
    MariaQuery query(connection);
    QuietOperator op(folder_.settings(kDatabase));
    const std::vector<PassReport> reports = optimizeAndAnalyzeDatabase(connection, query, op);
    // Optimize comes before Analyze, each reports all five tables, and each pass shows one success
    // message in that same order.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].operation, Operation::Optimize);
    EXPECT_EQ(reports[1].operation, Operation::Analyze);
    for (const PassReport& report : reports) {
        EXPECT_EQ(report.tables.size(), 5u);
        for (const TableReport& table : report.tables) EXPECT_EQ(table.outcome, Outcome::Ok) << table.name;
    }
    EXPECT_EQ(op.messages, (std::vector<std::string>{"Defrag Başarılı.", "Analiz Başarılı."}));
    connection.setConnected(false);
    expectNoServerLeft();
}

TEST_F(MariadbDataFolder, RunsWithoutNetworkInAFolderOnlyItsUserCanEnter) {
    MariaConnection connection;
    MariaQuery query(connection);
    connection.configure(folder_.settings(kDatabase));
    connection.setConnected(true);
    // One query reads how the private server was started: networking off, the socket whose parent
    // is the run folder, the chosen database, and a redo log of 8 × 1024 × 1024 = 8388608 bytes.
    query.setSql("SELECT @@skip_networking, @@socket, DATABASE(), @@innodb_log_file_size");
    query.open();
    EXPECT_EQ(query.field(0), "1");
    const fs::path runDir = fs::path(query.field(1)).parent_path();
    EXPECT_EQ(query.field(2), kDatabase);
    EXPECT_EQ(query.field(3), std::to_string(8 * 1024 * 1024));
    struct stat run {};
    struct stat data {};
    ASSERT_EQ(::stat(runDir.c_str(), &run), 0);
    ASSERT_EQ(::stat(folder_.path().c_str(), &data), 0);
    // Mode 0700 and the data folder's owner keep the run folder, and so the socket, reachable only
    // by that user.
    EXPECT_EQ(run.st_mode & 0777, 0700u);
    EXPECT_EQ(run.st_uid, data.st_uid);
    EXPECT_EQ(serverProcessesOn(folder_.path()).size(), 1u);

    connection.setConnected(false);
    // Disconnecting removes the run folder as well as stopping the server.
    EXPECT_FALSE(fs::exists(runDir));
    expectNoServerLeft();
}

// An outside server holds the folder; the refusal must name its pid and the aria_log_control file
// it holds, and that server must stay the only one and keep answering.
TEST_F(MariadbDataFolder, AFolderARunningServerHoldsIsRefused) {
    FolderServer running(folder_.path());
    MariaConnection connection;
    connection.configure(folder_.settings(kDatabase));
    EXPECT_EQ(errorOf([&] { connection.setConnected(true); }),
              "Veri klasörü \"" + folder_.path().string() + "\" çalışan bir MariaDB sunucusunun kullanımında (süreç " +
                  std::to_string(running.pid()) +
                  "; aria_log_control dosyasını tutuyor); o sunucuyu durdurun ya da ona mysql-5 ile bağlanın");
    EXPECT_FALSE(connection.connected());
    EXPECT_EQ(serverProcessesOn(folder_.path()), std::vector<pid_t>{running.pid()});
    EXPECT_EQ(running.rows("SELECT 1"), (test::Rows{{"1"}}));  // left undisturbed
}

// A second connection in the same process is refused with the first one's server pid; the first
// stays connected and no second server appears.
TEST_F(MariadbDataFolder, ASecondPrivateServerOnTheSameFolderIsRefused) {
    MariaConnection first;
    first.configure(folder_.settings(kDatabase));
    first.setConnected(true);
    const std::vector<pid_t> servers = serverProcessesOn(folder_.path());
    ASSERT_EQ(servers.size(), 1u);
    MariaConnection second;
    second.configure(folder_.settings(kDatabase));
    EXPECT_EQ(errorOf([&] { second.setConnected(true); }),
              "Veri klasörü \"" + folder_.path().string() +
                  "\" bu programın başka bir mysqld-5 bağlantısıyla zaten açık (süreç " +
                  std::to_string(servers.front()) + "); bir veri klasörü aynı anda tek bağlantı alır");
    EXPECT_EQ(serverProcessesOn(folder_.path()), servers);
    EXPECT_TRUE(first.connected());
}

// The run folders of programs ended by SIGKILL ("zrk-mysqld-*", with the
// socket, the pid file and the log) are removed at the next start; those of a
// live program, of another user, or a link in their place are left alone.
TEST_F(MariadbDataFolder, RunFoldersLeftBySigkillAreRemovedAtTheNextStart) {
    // The pipe lets the child report that it has connected, so the parent looks for run folders
    // only after one exists.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child connects and then sleeps until the SIGKILL below, so nothing in it gets to clean
    // up; on any failure it exits without writing, which makes the parent's read return 0, and
    // _exit skips the exit handlers and destructors it inherited from the parent.
    if (child == 0) {
        ::close(ready[0]);
        try {
            MariaConnection connection;
            connection.configure(folder_.settings(kDatabase));
            connection.setConnected(true);
            [[maybe_unused]] const ssize_t ignored = ::write(ready[1], "1", 1);
            for (;;) ::pause();
        } catch (...) {
            ::_exit(1);
        }
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the child could not connect";
    ::close(ready[0]);
    // A run folder belongs to pid when the first word of its zrktamir.owner file is that pid;
    // links are skipped so they are never read as run folders.
    const auto runFoldersOf = [](pid_t pid) {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator("/tmp")) {
            if (!entry.path().filename().string().starts_with("zrk-mysqld-") || entry.is_symlink()) continue;
            std::ifstream owner(entry.path() / "zrktamir.owner");
            std::string first;
            owner >> first;
            if (first == std::to_string(pid)) found.push_back(entry.path());
        }
        return found;
    };
    // Exactly one run folder must carry the child's pid before the kill.
    const std::vector<fs::path> left = runFoldersOf(child);
    ASSERT_EQ(left.size(), 1u);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The watchdog shuts the child's server down.
    for (int i = 0; i < 600 && !serverProcessesOn(folder_.path()).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The loop above waits up to 600 × 100 ms, about a minute, for the orphaned server to stop.
    ASSERT_EQ(serverProcessesOn(folder_.path()), std::vector<pid_t>{});
    ASSERT_TRUE(fs::exists(left.front())) << "SIGKILL leaves the run folder behind";

    // Beside it: a live program's folder, another user's, and a link to a folder of a dead program.
    const fs::path live = "/tmp/zrk-mysqld-test-live-" + std::to_string(::getpid());
    const fs::path others = "/tmp/zrk-mysqld-test-others-" + std::to_string(::getpid());
    const fs::path target = "/tmp/zrk-test-link-target-" + std::to_string(::getpid());
    const fs::path link = "/tmp/zrk-mysqld-test-link-" + std::to_string(::getpid());
    // The second word of the owner file, taken from the dead child's folder, is copied into the
    // planted files so they describe that same dead process.
    std::string ownStart;
    {
        std::ifstream in(left.front() / "zrktamir.owner");
        std::string pid;
        in >> pid >> ownStart;
    }
    for (const fs::path& folder : {live, others, target}) fs::create_directory(folder);
    // After the last ')' of /proc/self/stat, where the command name may hold spaces or
    // parentheses, the text starts at field 3; reading through field 22 leaves this process's
    // start time, so the live folder names a running process with its real start.
    std::ifstream selfStat("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(selfStat)), {});
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i) fields >> field;
    std::ofstream(live / "zrktamir.owner") << ::getpid() << " " << field << "\n";
    // Same dead pid and start as the child, but the owner file is given to uid and gid 65534, so
    // the folder reads as another user's.
    std::ofstream(others / "zrktamir.owner") << child << " " << ownStart << "\n";
    std::ofstream(target / "zrktamir.owner") << child << " " << ownStart << "\n";
    ASSERT_EQ(::chown((others / "zrktamir.owner").c_str(), 65534, 65534), 0);
    // The link's name matches the run-folder pattern and its target holds a dead program's owner
    // data; neither the link nor its target may be removed.
    fs::create_directory_symlink(target, link);

    MariaConnection next;
    next.configure(folder_.settings(kDatabase));
    // Starting a new private server is the step that sweeps old run folders.
    next.setConnected(true);

    EXPECT_FALSE(fs::exists(left.front()));
    EXPECT_TRUE(fs::exists(live / "zrktamir.owner"));
    EXPECT_TRUE(fs::exists(others / "zrktamir.owner"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::exists(target / "zrktamir.owner"));
    for (const fs::path& folder : {live, others, target, link}) fs::remove_all(folder);
}

// A server works in its data folder: it is seen there also when its Aria
// log and InnoDB files, whose locks tell of it otherwise, lie elsewhere.
TEST_F(MariadbDataFolder, AFolderAServerWorksInIsRefusedAlsoWhenItsLogsLieElsewhere) {
    // Every Aria log, InnoDB file and undo file is moved out, so a server using them holds no lock
    // file inside the data folder and can be recognised only by working there.
    test::TempFolder elsewhere("zrk-elsewhere-");
    for (const auto& entry : fs::directory_iterator(folder_.path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("aria_log") || name.starts_with("ib") || name.starts_with("undo"))
            fs::rename(entry.path(), elsewhere.path() / name);
    }
    // As root, the moved files and their folder get the data folder's owner back, as they had
    // before the move.
    if (::geteuid() == 0) {
        const FileOwner owner = ownerOf(folder_.path());
        for (const auto& entry : fs::directory_iterator(elsewhere.path()))
            ASSERT_EQ(::chown(entry.path().c_str(), owner.uid, owner.gid), 0);
        ASSERT_EQ(::chown(elsewhere.path().c_str(), owner.uid, owner.gid), 0);
    }
    FolderServer running(folder_.path(), {"--aria-log-dir-path=" + elsewhere.path().string(),
                                          "--innodb-data-home-dir=" + elsewhere.path().string(),
                                          "--innodb-log-group-home-dir=" + elsewhere.path().string(),
                                          "--innodb-undo-directory=" + elsewhere.path().string()});
    // The Aria control file must really be absent, so the refusal below cannot come from its lock.
    ASSERT_FALSE(fs::exists(folder_.path() / "aria_log_control"));
    MariaConnection connection;
    connection.configure(folder_.settings(kDatabase));
    // The reason inside the parentheses differs from the held-file case, which shows that
    // detection by working folder fired.
    EXPECT_EQ(errorOf([&] { connection.setConnected(true); }),
              "Veri klasörü \"" + folder_.path().string() + "\" çalışan bir MariaDB sunucusunun kullanımında (süreç " +
                  std::to_string(running.pid()) + "; klasörde çalışıyor); o sunucuyu durdurun ya da ona mysql-5 ile bağlanın");
    EXPECT_EQ(serverProcessesOn(folder_.path()), std::vector<pid_t>{running.pid()});
}

TEST_F(MariadbDataFolder, MissingDatabaseIsTheServersErrorAndStopsTheServer) {
    MariaConnection connection;
    MariaQuery query(connection);
    // A database that does not exist is reported as the server's own SQL error, and the failed
    // pass leaves the connection closed and no server running.
    QuietOperator op(folder_.settings("no_such_db"));
    EXPECT_EQ(errorOf([&] { runPass(Operation::Check, connection, query, op); }),
              "SQL Error: Unknown database 'no_such_db'");
    EXPECT_FALSE(connection.connected());
    expectNoServerLeft();
}

TEST_F(MariadbDataFolder, NoServerIsLeftWhenAPassEndsInAnError) {
    {
        MariaConnection connection;
        MariaQuery query(connection);
        QuietOperator op(folder_.settings(kDatabase));
        op.failWhileWorking = true;
        EXPECT_EQ(errorOf([&] { runPass(Operation::Check, connection, query, op); }), "the window went away");
        // After the error the connection still exists and its server keeps running; only leaving
        // the scope, which destroys the connection, must stop it.
        EXPECT_EQ(serverProcessesOn(folder_.path()).size(), 1u);  // the connection stays open after a pass
    }
    expectNoServerLeft();
    // A normal server must start on the folder afterwards, showing it was released.
    FolderServer normal(folder_.path());  // and the folder opens normally again
}

TEST_F(MariadbDataFolder, AServerThatCannotStartReportsItsOwnErrors) {
    {
        // Opening with in and out overwrites the file in place instead of truncating it, so the
        // first 64 KiB of the InnoDB system tablespace become 'Z' bytes.
        std::ofstream ibdata(folder_.path() / "ibdata1", std::ios::binary | std::ios::in | std::ios::out);
        const std::string garbage(65536, 'Z');
        ibdata.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    MariaConnection connection;
    connection.configure(folder_.settings(kDatabase));
    // The error must begin with the folder, the exit status and the server's InnoDB lines, and
    // also contain the last error the server logged.
    const std::string error = errorOf([&] { connection.setConnected(true); });
    EXPECT_EQ(error.rfind("\"" + folder_.path().string() +
                              "\" veri klasöründeki MariaDB sunucusu başlatılamadı (çıkış durumu 1): InnoDB: ",
                          0),
              0u)
        << error;
    EXPECT_NE(error.find("(son hata: Unknown/unsupported storage engine: InnoDB)"), std::string::npos) << error;
    expectNoServerLeft();
}


// Runs one statement on a fresh query over the connection and returns field 0 as open leaves it;
// used for single-value lookups.
std::string firstValue(MariaConnection& connection, const std::string& sql) {
    MariaQuery query(connection);
    query.setSql(sql);
    query.open();
    return query.field(0);
}

// A plain root session on a private server's socket, beside the connection under test.
class SocketSession {
public:
    // Connects as root with an empty password over the given socket and no database; a failed
    // connect throws with the client library's error text. The destructor closes the handle, and
    // copying is deleted so it is closed once.
    explicit SocketSession(const std::string& socket) : mysql_(mysql_init(nullptr)) {
        if (mysql_real_connect(mysql_, "localhost", "root", "", nullptr, 0, socket.c_str(), 0) == nullptr)
            throw std::runtime_error(std::string("socket session: ") + mysql_error(mysql_));
    }
    ~SocketSession() { mysql_close(mysql_); }
    SocketSession(const SocketSession&) = delete;
    SocketSession& operator=(const SocketSession&) = delete;
    test::Rows rows(const std::string& sql) { return test::runSql(mysql_, sql); }

    // Waits until session `id` runs a statement starting with `start`.
    void waitUntilRunning(const std::string& id, const std::string& start) {
        // Polls the process list every 20 ms for up to 60 s; the LIKE pattern matches statements
        // that begin with start.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (rows("SELECT 1 FROM information_schema.processlist WHERE id = " + id + " AND info LIKE '" + start +
                    "%'")
                   .empty()) {
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the statement never started");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

private:
    MYSQL* mysql_;
};

TEST_F(MariadbDataFolder, AStatementIsCutShortThroughThePrivateServersSocket) {
    MariaConnection connection;
    connection.configure(folder_.settings(kDatabase));
    connection.setConnected(true);
    // The connection's own id lets the watcher find its statement in the process list.
    const std::string id = firstValue(connection, "SELECT CONNECTION_ID()");
    SocketSession watcher(firstValue(connection, "SELECT @@socket"));
    // SLEEP blocks, so it runs on another thread and its error text becomes the future's value.
    auto slept = std::async(std::launch::async,
                            [&] { return errorOf([&] { firstValue(connection, "SELECT SLEEP(30)"); }); });
    // Cancelling only once the sleep is seen running means it is the sleep that gets cut short.
    watcher.waitUntilRunning(id, "SELECT SLEEP");
    connection.cancelStatement();
    ASSERT_EQ(slept.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the sleep was not cut short";
    EXPECT_EQ(slept.get(), "SQL Error: Query execution was interrupted");
    // The same connection still answers, so cancelling ended only the statement, not the session.
    EXPECT_EQ(firstValue(connection, "SELECT 6 * 7"), "42");
    connection.setConnected(false);
    expectNoServerLeft();
}

TEST_F(MariadbDataFolder, AServerThatDiesUnderAStatementLeavesItsLastLogLinesInTheError) {
    MariaConnection connection;
    connection.configure(folder_.settings(kDatabase));
    connection.setConnected(true);
    const std::vector<pid_t> servers = serverProcessesOn(folder_.path());
    ASSERT_EQ(servers.size(), 1u);
    auto answer = std::async(std::launch::async,
                             [&] { return errorOf([&] { firstValue(connection, "SELECT SLEEP(30)"); }); });
    ::kill(servers.front(), SIGKILL);  // as the kernel's out-of-memory killer would
    // The error keeps the SQL error first, then on a new line names the folder and signal 9 and
    // quotes the last log lines, which must include the server's startup line.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const std::string error = answer.get();
    EXPECT_EQ(error.rfind("SQL Error: ", 0), 0u) << error;
    EXPECT_NE(error.find("\n\"" + folder_.path().string() +
                         "\" veri klasöründeki MariaDB sunucusu sona erdi (sinyal 9); günlüğünün son satırları:\n"),
              std::string::npos)
        << error;
    EXPECT_NE(error.find("ready for connections"), std::string::npos) << error;
    connection.setConnected(false);
    expectNoServerLeft();
}

TEST_F(MariadbDataFolder, LinksPlantedInTheRunFolderAreNeverFollowed) {
    // The run folder belongs to the data folder's owner, who may put links in it.
    const test::TempFolder victim("zrk-victim-");
    std::ofstream(victim.path() / "precious") << "kept\n";
    fs::path runDir;
    {
        MariaConnection connection;
        connection.configure(folder_.settings(kDatabase));
        connection.setConnected(true);
        runDir = fs::path(firstValue(connection, "SELECT @@socket")).parent_path();
        // The log is replaced by a link to an outside file and another link to an outside folder
        // is added; killing the server then makes the connection read its log for the error.
        fs::remove(runDir / "server.log");
        fs::create_symlink(victim.path() / "precious", runDir / "server.log");
        fs::create_symlink(victim.path(), runDir / "folder");
        const std::vector<pid_t> servers = serverProcessesOn(folder_.path());
        ASSERT_EQ(servers.size(), 1u);
        ::kill(servers.front(), SIGKILL);  // the error then reads the log
        const std::string error = errorOf([&] { firstValue(connection, "SELECT 1"); });
        EXPECT_NE(error.find("sona erdi (sinyal 9)"), std::string::npos) << error;
        // The linked file's text must not appear in the error, and after disconnecting the run
        // folder is gone while the linked file keeps its content.
        EXPECT_EQ(error.find("kept"), std::string::npos) << error;
    }
    EXPECT_FALSE(fs::exists(runDir));
    std::ifstream precious(victim.path() / "precious");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(precious), std::istreambuf_iterator<char>()), "kept\n");
}

TEST_F(MariadbDataFolder, AFolderOfAnotherUserIsRefusedWithoutRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user than the folder's owner";
    const std::string owner = ownerOf(folder_.path()).name;
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child drops its supplementary groups, then its group, then its user to 65534, in that
    // order, because after setuid it could no longer change groups; it sends checkDataFolder's
    // error, or a fixed text if dropping fails, through the pipe.
    if (child == 0) {
        ::close(ends[0]);
        std::string message = "could not become nobody";
        if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0)
            message = errorOf([&] { checkDataFolder(folder_.path().string()); });
        const bool written = ::write(ends[1], message.data(), message.size()) == static_cast<ssize_t>(message.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(ends[1]);
    std::string message;
    char buffer[512];
    // Reads until end of file, which comes once the child exits and its write end closes.
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, static_cast<std::size_t>(got));
    ::close(ends[0]);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(message, "Veri klasörü \"" + folder_.path().string() + "\" bu kullanıcıya ait değil (sahibi: " + owner +
                           "); onarımın yazacağı dosyalar yanlış kullanıcıya ait olurdu. Programı klasörün sahibi "
                           "olarak ya da root olarak çalıştırın.");
}

struct FolderCase {
    std::string label;
    // Builds the path under test inside scratch; message then builds the expected refusal from
    // that path, so each case can embed the path it made.
    std::function<std::string(const fs::path& scratch)> dataDir;  // made inside an empty scratch folder
    std::function<std::string(const std::string& dataDir)> message;
    friend void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.label; }
};

class MariadbUnusableFolder : public testing::TestWithParam<FolderCase> {};

TEST_P(MariadbUnusableFolder, IsRefusedBeforeAnyServerStarts) {
    // The pid in the scratch name keeps concurrent runs apart; the folder is removed at the end.
    const fs::path scratch = fs::temp_directory_path() / ("zrk-unusable-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    const std::string dataDir = GetParam().dataDir(scratch);
    MariaConnection connection;
    ConnectionSettings settings;
    // Settings are filled by hand so dataDir can be set to anything, including empty.
    settings.protocol = "mysqld-5";
    settings.database = kDatabase;
    settings.dataDir = dataDir;
    connection.configure(settings);
    EXPECT_EQ(errorOf([&] { connection.setConnected(true); }), GetParam().message(dataDir));
    // No server may have started for any refused folder.
    EXPECT_EQ(serverProcessesOn(dataDir), std::vector<pid_t>{});
    fs::remove_all(scratch);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MariadbUnusableFolder,
    testing::Values(FolderCase{"empty", [](const fs::path&) { return std::string(); },
                               [](const std::string&) {
                                   return std::string("mysqld-5 için veri klasörü (DB_YOLU) verilmedi");
                               }},
                    FolderCase{"missing", [](const fs::path& s) { return (s / "yok").string(); },
                               [](const std::string& d) { return "Veri klasörü \"" + d + "\" yok"; }},
                    FolderCase{"file",
                               [](const fs::path& s) {
                                   std::ofstream(s / "dosya") << "x";
                                   return (s / "dosya").string();
                               },
                               [](const std::string& d) { return "\"" + d + "\" bir klasör değil"; }},
                    FolderCase{
                        "not a data folder",
                        [](const fs::path& s) {
                            fs::create_directories(s / "ev");
                            return (s / "ev").string();
                        },
                        [](const std::string& d) {
                            return "\"" + d +
                                   "\" bir MariaDB veri klasörü değil (\"mysql\" sistem veritabanının klasörü yok)";
                        }}),
    [](const testing::TestParamInfo<FolderCase>& param) {
        // The label becomes the test's name with spaces turned into underscores, since gtest
        // allows only letters, digits and underscores there.
        std::string name = param.param.label;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

}  // namespace
}  // namespace zrk::db
