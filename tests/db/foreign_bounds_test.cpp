// The other databases' client libraries as a Turkish desktop and a silent
// server meet them: called under the C locale in a process whose locale is
// tr_TR.UTF-8, every connection attempt bounded by the lock-wait setting or
// stopped on request, Firebird's engine keeping its locks in a folder of
// ours, and a library that is there but cannot load reported with the
// loader's reason.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <thread>

#include "db/database_connection.h"
#include "db/shared_library.h"
#include "maintenance/passes.h"
#include "tests/db/foreign_test_support.h"
#include "tests/maintenance/fakes.h"
#include "tests/support/data_folder.h"

namespace zrk::db {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

// A Firebird database made by Firebird's own tool through the embedded engine.
void makeFirebirdDatabase(const fs::path& file) {
    const fs::path script = file.string() + ".sql";
    std::ofstream(script) << "create database '" << file.string() << "';\n"
                          << "create table orders (id integer not null, note varchar(20));\n"
                          << "insert into orders values (7, 'yedi');\n"
                          << "commit;\n";
    const fs::path log = file.string() + ".log";
    ASSERT_TRUE(runTool("isql-fb -q < '" + script.string() + "'", log))
        << "isql-fb (firebird3.0-utils) could not make the database: " << bytesOf(log);
}

// The Turkish locale, generated once per test process with localedef (package
// locales) into a folder of the test's, found through LOCPATH. A death test's
// child, a new run of this program, finds it through the environment.
fs::path turkishLocales() {
    constexpr const char* kKnown = "ZRK_TEST_TURKISH_LOCPATH";
    if (const char* known = std::getenv(kKnown)) return known;
    static test::TempFolder folder{"zrk-locales"};
    const fs::path log = folder.path() / "localedef.log";
    if (!runTool("localedef -i tr_TR -f UTF-8 '" + (folder.path() / "tr_TR.UTF-8").string() + "'", log))
        ADD_FAILURE() << "localedef could not make tr_TR.UTF-8: " << bytesOf(log);
    ::setenv(kKnown, folder.path().c_str(), 1);
    return folder.path();
}

// Firebird's own tool, in a process of the Turkish locale, cannot read its
// configuration (the dotless i): the fault our connections must not have.
TEST(TurkishDesktop, FirebirdsOwnToolFailsThereAsTheFixtureIntends) {
    test::TempFolder folder{"zrk-firebird-tr"};
    const fs::path file = folder.path() / "shop.fdb";
    makeFirebirdDatabase(file);
    const fs::path log = folder.path() / "isql-tr.log";
    const fs::path script = folder.path() / "count.sql";
    std::ofstream(script) << "connect '" << file.string() << "';\nselect count(*) from orders;\n";
    runTool("env LOCPATH='" + turkishLocales().string() + "' LC_ALL=tr_TR.UTF-8 isql-fb -q < '" + script.string() + "'",
            log);
    EXPECT_THAT(bytesOf(log), HasSubstr("illegal line"));
}

// In a new process (as the window's, whose locale Qt takes from the
// environment): the Turkish locale set for the whole process, then a
// connection through the embedded engine and a statement.
TEST(TurkishDesktop, FirebirdConnectsInAProcessUnderTheTurkishLocale) {
    test::TempFolder folder{"zrk-firebird-tr"};
    const fs::path file = folder.path() / "shop.fdb";
    makeFirebirdDatabase(file);
    const fs::path locales = turkishLocales();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* protocol : {"firebird-1.5", "interbase-6"}) {
        EXPECT_EXIT(
            {
                // The child's own folder: it ends without running destructors.
                const auto leave = [&](int code) {
                    std::error_code ignored;
                    fs::remove_all(folder.path(), ignored);
                    std::_Exit(code);
                };
                ::setenv("LOCPATH", locales.c_str(), 1);
                if (std::setlocale(LC_ALL, "tr_TR.UTF-8") == nullptr || std::towupper(L'i') != L'\u0130') {
                    std::fputs("the Turkish locale is not in force", stderr);
                    leave(3);
                }
                try {
                    DatabaseConnection connection;
                    DatabaseQuery query(connection);
                    configureAndConnect(connection, settingsFor(protocol, file.string(), "", "SYSDBA", ""));
                    query.setSql("select note from orders where id = 7");
                    query.open();
                    if (query.field(0) != "yedi") leave(4);
                    query.close();
                    connection.setConnected(false);
                    // The process keeps its locale for everything else.
                    if (std::towupper(L'i') != L'\u0130') leave(5);
                } catch (const std::exception& error) {
                    std::fputs(error.what(), stderr);
                    leave(1);
                }
                leave(0);
            },
            ::testing::ExitedWithCode(0), "")
            << protocol;
    }
}

// Firebird's embedded engine keeps its lock files in a new folder of ours,
// closed to every other user, never in the shared /tmp/firebird.
TEST(FirebirdLockFolder, TheEmbeddedEngineLocksInAFolderOfOurs) {
    test::TempFolder folder{"zrk-firebird-lock"};
    const fs::path file = folder.path() / "shop.fdb";
    makeFirebirdDatabase(file);
    DatabaseConnection connection;
    configureAndConnect(connection, settingsFor("firebird-1.5", file.string(), "", "SYSDBA", ""));
    const char* lockFolder = std::getenv("FIREBIRD_LOCK");
    ASSERT_NE(lockFolder, nullptr);
    struct stat status {};
    ASSERT_EQ(::lstat(lockFolder, &status), 0) << lockFolder;
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_uid, ::geteuid());
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_THAT(fs::path(lockFolder).filename().string(), StartsWith("zrk-firebird-"));
    EXPECT_FALSE(fs::is_empty(lockFolder)) << "the engine's lock files are there";
    connection.setConnected(false);
}

// The user's own lock folder taken by someone else first, as a link or as a
// folder open to others: a new folder for the run, the planted one untouched.
TEST(FirebirdLockFolder, ANamePlantedBeforeUsIsNotUsed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: the folder is chosen once per process
    test::TempFolder folder{"zrk-firebird-lock"};
    const fs::path file = folder.path() / "shop.fdb";
    makeFirebirdDatabase(file);
    const std::string mine = "zrk-firebird-" + std::to_string(::geteuid());
    for (const bool asLink : {true, false}) {
        test::TempFolder temporary{"zrk-tmp"};
        const fs::path planted = temporary.path() / mine;
        const fs::path target = temporary.path() / "target";
        fs::create_directory(target);
        if (asLink) {
            fs::create_directory_symlink(target, planted);
        } else {
            fs::create_directory(planted);
            fs::permissions(planted, fs::perms::all);
        }
        EXPECT_EXIT(
            {
                // The child's own folders: it ends without running destructors.
                const auto leave = [&](int code) {
                    std::error_code ignored;
                    fs::remove_all(temporary.path(), ignored);
                    fs::remove_all(folder.path(), ignored);
                    std::_Exit(code);
                };
                ::setenv("TMPDIR", temporary.path().c_str(), 1);
                try {
                    DatabaseConnection connection;
                    configureAndConnect(connection, settingsFor("firebird-1.5", file.string(), "", "SYSDBA", ""));
                    connection.setConnected(false);
                } catch (const std::exception& error) {
                    std::fputs(error.what(), stderr);
                    leave(1);
                }
                const fs::path used = std::getenv("FIREBIRD_LOCK");
                struct stat status {};
                if (used.parent_path() != temporary.path() || used.filename() == mine) leave(2);
                if (::lstat(used.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || (status.st_mode & 077) != 0)
                    leave(3);
                if (!fs::is_empty(target) || (!asLink && !fs::is_empty(planted))) leave(4);
                leave(0);
            },
            ::testing::ExitedWithCode(0), "")
            << (asLink ? "a link" : "a folder open to all");
    }
}

// A Firebird server that accepts and never answers: the attempt ends at the bound.
TEST(SilentServer, FirebirdIsGivenUpOnAtTheBound) {
    for (const char* protocol : {"firebird-1.5", "interbase-6"}) {
        LocalPort silent(LocalPort::Mode::Silent);
        ConnectionSettings settings = settingsFor(protocol, "/srv/shop.fdb", silent.host(), "SYSDBA", "gizli-parola");
        settings.lockWaitTimeoutSeconds = 2;
        const std::string error = connectError(settings);
        EXPECT_THAT(error, AllOf(HasSubstr(" sunucusuna bağlanılamadı: "), HasSubstr("bağlantı bekleme sınırı"),
                                 HasSubstr("2 saniye"), ::testing::Not(HasSubstr("gizli-parola"))))
            << protocol;
    }
}

// Another process holds the SQLite file's write lock (as SQLite takes it, a
// POSIX lock on its lock bytes): the attempt waits the bound, and says so.
TEST(SqliteLock, AFileLockedByAnotherProcessIsWaitedForUpToTheBound) {
    test::TempFolder folder{"zrk-sqlite-lock"};
    const fs::path file = folder.path() / "shop.db";
    makeSqliteDatabase(file, "create table orders (id integer);");
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        const int fd = ::open(file.c_str(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0x40000000;  // SQLite's pending, reserved and shared bytes
        lock.l_len = 512;
        const char taken = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
        [[maybe_unused]] const ssize_t said = ::write(ready[1], &taken, 1);
        char byte;
        [[maybe_unused]] const ssize_t got = ::read(release[0], &byte, 1);  // until the test ends
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char taken = 'n';
    EXPECT_EQ(::read(ready[0], &taken, 1), 1);
    EXPECT_EQ(taken, 'y');

    ConnectionSettings settings = settingsFor("sqlite-3", file.string());
    settings.lockWaitTimeoutSeconds = 1;
    EXPECT_EQ(connectError(settings),
              "SQL Error: SQLite veritabanı açılamadı: kilit bekleme sınırı (1 saniye) doldu: database is locked");

    ::close(release[1]);
    ::close(ready[0]);
    int status = 0;
    ::waitpid(holder, &status, 0);
}

// The connection test stopped while it waits for a server that never
// answers (TDS 5.0, whose login FreeTDS never ends): it ends at once.
TEST(StopRequest, EndsAConnectionAttemptThatWaits) {
    LocalPort silent(LocalPort::Mode::Silent);
    DatabaseConnection connection;
    test::RecordingOperator op;
    op.settings = settingsFor("sybase", "shop", silent.host(), "sa", "gizli-parola");
    StopSwitch stop;
    bool connected = true;
    std::thread test([&] { connected = testConnection(connection, op, &stop); });
    EXPECT_TRUE(silent.takeClient(std::chrono::seconds(30))) << "the attempt reached the port";
    stop.request();
    test.join();
    EXPECT_FALSE(connected);
    EXPECT_EQ(op.messages(), std::vector<std::string>{"Bağlantı Hatası !!!\rBağlantı denemesi durduruldu."});
    EXPECT_FALSE(connection.connected());
}

// A stop requested before the attempt begins: no attempt at all.
TEST(StopRequest, MadeBeforeAPassConnectsNoAttemptIsMade) {
    LocalPort silent(LocalPort::Mode::Silent);
    DatabaseConnection connection;
    StopSwitch stop;
    stop.request();
    EXPECT_THAT([&] { configureAndConnect(connection, settingsFor("mssql", "shop", silent.host()), &stop); },
                ::testing::ThrowsMessage<std::runtime_error>("Bağlantı denemesi durduruldu."));
    EXPECT_FALSE(silent.takeClient(std::chrono::milliseconds(0)));
}

// A library file that is there but is no library: the loader's reason beside the names tried.
TEST(LibraryLoading, ALibraryThatCannotLoadGivesTheLoadersReason) {
    test::TempFolder folder{"zrk-library"};
    const fs::path broken = folder.path() / "libzrk-broken.so.1";
    std::ofstream(broken) << "not a library";
    try {
        SharedLibrary::loadFirst({broken.string(), "libzrk-absent-client.so"});
        ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), AllOf(StartsWith("İstemci kitaplığı yüklenemedi: " + broken.string() + ": "),
                                        HasSubstr("denenen dosyalar: " + broken.string() + ", libzrk-absent-client.so")));
    }
}

}  // namespace
}  // namespace zrk::db
