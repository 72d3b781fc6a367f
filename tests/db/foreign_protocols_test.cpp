// The protocols backed by other databases' client libraries, against the real
// libraries Debian ships: SQLite, Firebird's embedded engine, FreeTDS. Oracle's
// client is not in Debian: its test checks the libraries it tried.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "db/database_connection.h"
#include "maintenance/passes.h"
#include "tests/db/foreign_test_support.h"
#include "tests/maintenance/fakes.h"
#include "tests/support/data_folder.h"

// Firebird's and FreeTDS's clients keep process-wide state they never free
// (FreeTDS's is set up once and kept on purpose): not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer reads this string at startup, and each "leak:" line hides leak reports whose
    // stack passes through the named client library, so only the program's own leaks fail a
    // sanitized run.
    return "leak:libfbclient.so\nleak:libEngine12.so\nleak:libsybdb.so\n";
}

namespace zrk::db {
namespace {

using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
namespace fs = std::filesystem;

// The rows of `sql` as "a|b" lines.
std::vector<std::string> rowsOf(DatabaseQuery& query, const std::string& sql) {
    // Opens `sql` on the caller's query; the query is closed again before returning, so the same
    // query object can take a new statement afterwards.
    query.setSql(sql);
    query.open();
    std::vector<std::string> rows;
    // One line per row until eof, so a statement with no rows gives an empty vector.
    for (; !query.eof(); query.next()) {
        std::string line = query.field(0);
        try {
            // The row's width is never asked: fields are appended until field(i) throws
            // std::runtime_error past the last column. The row (1, 'bir') gives "1|bir", and a
            // null gives an empty piece, so (2, null) gives "2|". A throw from field(0) is not
            // caught.
            for (std::size_t i = 1;; ++i) line += "|" + query.field(i);
        } catch (const std::runtime_error&) {
        }
        // A single-column row is just its one field, with no separator.
        rows.push_back(line);
    }
    // Closing here is what lets a test call setSql and open on the same query right after rowsOf.
    query.close();
    return rows;
}

// A check pass through the connection component; the error it ends with.
std::string passError(const ConnectionSettings& settings) {
    // A fresh connection and query per call, so no state from an earlier attempt reaches the pass.
    DatabaseConnection connection;
    DatabaseQuery query(connection);
    test::RecordingOperator op;
    op.settings = settings;
    try {
        // A Check pass with an empty argument list and no stop switch. Only a thrown error gives
        // the text the tests compare.
        runPass(Operation::Check, connection, query, op, {}, nullptr);
    } catch (const std::exception& error) {
        // The operator must have recorded nothing: a failed pass shows no completion message.
        EXPECT_EQ(op.messages(), std::vector<std::string>{}) << "no completion message after an error";
        return error.what();
    }
    // No expected error equals this text, so a pass that wrongly succeeds fails the comparison
    // visibly.
    return "the pass ended well";
}

// ---- names and libraries ----

TEST(ForeignProtocols, NamesAreMatchedExactly) {
    // Each name gets the same not-found error. These include near misses of real protocols that
    // differ only by case ("SQLite-3", "MSSQL"), by a missing dash ("sqlite3") or by a leading
    // space. So names match exactly: no case folding, no trimming, and an empty name is not found
    // either.
    for (const char* name : {"mysql-3.23", "mysql-4.0", "postgresql-7.4", "SQLite-3", "sqlite3", "Firebird-1.5",
                             "MSSQL", "oracle", " sqlite-3", ""})
        EXPECT_EQ(connectError(settingsFor(name, "/nonexistent/x.db")), "Requested database driver was not found")
            << name;
}

// Each registered foreign driver is opened with an invented library list. It must fail with a text
// that names those files, and the set of protocols seen must be exactly the six below.
TEST(ForeignProtocols, EachProtocolWithItsLibraryAbsentNamesTheFilesTried) {
    // Two names no system has, the versioned one first. The error lists them in this order, joined
    // by ", ".
    const std::vector<std::string> absent = {"libzrk-absent-client.so.7", "libzrk-absent-client.so"};
    std::vector<std::string> protocols;
    for (const ForeignDriver& driver : foreignDrivers()) {
        protocols.emplace_back(driver.protocol);
        // The second argument replaces the driver's own library list, so this test depends on no
        // installed client.
        try {
            driver.open(settingsFor(std::string(driver.protocol), "/nonexistent/x", "127.0.0.1", "u", "sekret-pw"),
                        absent);
            ADD_FAILURE() << driver.protocol << " opened without its library";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()),
                      "None of the dynamic libraries can be found: libzrk-absent-client.so.7, libzrk-absent-client.so")
                << driver.protocol;
        }
    }
    // Registering or removing a driver makes this list fail until it is updated here.
    EXPECT_THAT(protocols, ::testing::UnorderedElementsAre("mssql", "sybase", "interbase-6", "firebird-1.5",
                                                           "sqlite-3", "oracle-9i"));
}

TEST(ForeignProtocols, InterbaseTriesInterbasesClientFirstThenFirebirds) {
    // Looked up by protocol name; both lookups must find a driver, since the result is
    // dereferenced.
    const std::vector<std::string>& interbase = findForeignDriver("interbase-6")->libraries;
    const std::vector<std::string>& firebird = findForeignDriver("firebird-1.5")->libraries;
    // At least one more entry than Firebird's list. This also keeps the iterator subtraction below
    // inside the vector.
    ASSERT_GE(interbase.size(), firebird.size() + 1);
    // InterBase's own client is tried before any Firebird name.
    EXPECT_EQ(interbase.front(), "libgds.so.0");
    // The tail of the InterBase list equals the whole Firebird list, in order. If Firebird's were
    // {a, b}, InterBase's would end with a, b after "libgds.so.0".
    EXPECT_TRUE(std::equal(firebird.begin(), firebird.end(), interbase.end() - static_cast<long>(firebird.size())));
}

// Debian has no Oracle client: the error names every file the loader tried.
TEST(ForeignProtocols, OracleWithoutItsClientNamesTheLibrariesTried) {
    // The user and password are placeholders, and the host is part of the database string.
    const std::string error = connectError(settingsFor("oracle-9i", "//127.0.0.1/XE", "", "scott", "tiger-pw"));
    // Either result means a client library loaded, so the missing-library check below cannot
    // apply. rfind with position 0 tests only the prefix.
    if (error == "connected" || error.rfind("SQL Error: ", 0) == 0) GTEST_SKIP() << "an Oracle client is installed";
    // The full ordered search list, the unversioned name first and then newer versions before
    // older ones.
    EXPECT_EQ(error, "None of the dynamic libraries can be found: libclntsh.so, libclntsh.so.23.1, libclntsh.so.21.1, "
                     "libclntsh.so.19.1, libclntsh.so.18.1, libclntsh.so.12.1, libclntsh.so.11.1, libclntsh.so.10.1, "
                     "libclntsh.so.9.0");
}

// ---- sqlite-3 ----

class SqliteProtocol : public ::testing::Test {
protected:
    // A real database, made by SQLite's own shell.
    void SetUp() override {
        // Two rows, the second with a null note, which rowsOf shows as an empty field.
        makeSqliteDatabase(file_, "create table orders (id integer primary key, note text);"
                                  "insert into orders values (1, 'bir'), (2, null);");
    }

    // Declared before file_ because members are initialized in declaration order, and file_ is
    // built from folder_.path().
    test::TempFolder folder_{"zrk-sqlite"};
    fs::path file_ = folder_.path() / "shop.db";
};

TEST_F(SqliteProtocol, ConnectsReadsRowsAndLeavesNothingOpen) {
    DatabaseConnection connection;
    DatabaseQuery query(connection);
    // Host, user and password are ignored for a file database: the connection still opens.
    configureAndConnect(connection, settingsFor("sqlite-3", file_.string(), "ignored-host", "ignored", "ignored"));
    EXPECT_EQ(rowsOf(query, "select id, note from orders order by id"), (std::vector<std::string>{"1|bir", "2|"}));
    query.setSql("select id as ID from orders where id = 2");
    query.open();
    // The column is aliased "ID" and found as "id", so field lookup by name ignores case.
    EXPECT_EQ(query.fieldByName("id"), "2");
    EXPECT_THAT([&] { query.fieldByName("nope"); },
                ::testing::ThrowsMessage<std::runtime_error>("ZQuery1: Field 'nope' not found"));
    query.setSql("begin");
    // A statement that yields no result set cannot be opened as a query.
    EXPECT_THAT([&] { query.open(); }, ::testing::ThrowsMessage<std::runtime_error>("Can not open a Resultset"));
    connection.setConnected(false);
    EXPECT_FALSE(connection.connected());
    // After disconnecting, the query refuses to open instead of reaching the closed library
    // handle.
    EXPECT_THAT([&] { query.open(); },
                ::testing::ThrowsMessage<std::runtime_error>(HasSubstr("the database connection is not open")));

    test::RecordingOperator op;
    op.settings = settingsFor("sqlite-3", file_.string());
    // testConnection on a closed connection object opens and closes it itself. For this protocol
    // the success message adds that only a connection test is possible.
    EXPECT_TRUE(testConnection(connection, op));
    EXPECT_EQ(op.messages(), std::vector<std::string>{"Bağlantı Başarılı\rDosya salt okunur açıldı: bu protokolde "
                                                      "yalnız bağlantı testi yapılabilir."});
    // The test leaves the connection closed, as it found it.
    EXPECT_FALSE(connection.connected());
    // Nothing of the session is left beside the database (no journal).
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator()), 1);
}

// SQLite creates a missing file when asked to: a mistyped path must be an error, not a new database.
TEST_F(SqliteProtocol, AMistypedPathFailsAndCreatesNoFile) {
    // Differs from shop.db only by transposed letters.
    const fs::path mistyped = folder_.path() / "shpo.db";
    EXPECT_EQ(connectError(settingsFor("sqlite-3", mistyped.string())),
              "SQL Error: SQLite veritabanı açılamadı: unable to open database file");
    // The failed open made no file.
    EXPECT_FALSE(fs::exists(mistyped));
}

TEST_F(SqliteProtocol, AFileThatIsNotADatabaseFailsWithSqlitesWords) {
    const fs::path text = folder_.path() / "notes.txt";
    // A non-empty file, so it is not the empty-file refusal case and reaches SQLite's own check.
    std::ofstream(text) << std::string(600, 'x');
    EXPECT_EQ(connectError(settingsFor("sqlite-3", text.string())),
              "SQL Error: SQLite veritabanı açılamadı: file is not a database");
    // The failed open did not rewrite the file.
    EXPECT_EQ(bytesOf(text), std::string(600, 'x'));
}

// SQLite would open each of these as a new, empty database: nothing to test.
TEST_F(SqliteProtocol, NamesThatWouldOpenAnEmptyDatabaseAreRefused) {
    const fs::path empty = folder_.path() / "empty.db";
    // The temporary stream creates a zero-byte file and closes it at the end of the statement.
    std::ofstream{empty};
    const struct {
        std::string name;
        std::string error;
    } cases[] = {
        {"", "SQL Error: SQLite veritabanı açılamadı: veritabanı dosyası belirtilmedi"},
        {":memory:", "SQL Error: SQLite veritabanı açılamadı: \":memory:\" bir dosya değil, her açılışta boş bir "
                     "veritabanıdır"},
        {empty.string(), "SQL Error: SQLite veritabanı açılamadı: dosya boş, bir SQLite veritabanı değil"},
    };
    // Each name is refused both by a plain connect and by the connection test, with the program's
    // own reason rather than an empty database.
    for (const auto& c : cases) {
        EXPECT_EQ(connectError(settingsFor("sqlite-3", c.name)), c.error) << c.name;
        test::RecordingOperator op;
        op.settings = settingsFor("sqlite-3", c.name);
        DatabaseConnection connection;
        EXPECT_FALSE(testConnection(connection, op)) << c.name;
    }
    // The empty file was not turned into a database.
    EXPECT_EQ(fs::file_size(empty), 0u);
    // Two entries, shop.db and empty.db: neither "" nor ":memory:" made a file.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator()), 2) << "no file made";
}

// Read-only: nothing the connection sends can change the file.
TEST_F(SqliteProtocol, TheFileIsOpenedReadOnly) {
    const std::string before = bytesOf(file_);
    DatabaseConnection connection;
    DatabaseQuery query(connection);
    configureAndConnect(connection, settingsFor("sqlite-3", file_.string()));
    query.setSql("delete from orders");
    // The delete reaches SQLite and is refused by SQLite itself, since the handle was opened
    // read-only.
    EXPECT_THAT([&] { query.execute(); },
                ::testing::ThrowsMessage<std::runtime_error>("SQL Error: attempt to write a readonly database"));
    connection.setConnected(false);
    // Byte-for-byte unchanged after the attempted write and the close.
    EXPECT_EQ(bytesOf(file_), before);
}

// A link could lead a run as root to any file; a journal planted beside it
// would be rolled into that file by a read-write open.
TEST_F(SqliteProtocol, ALinkIsNotFollowed) {
    const fs::path link = folder_.path() / "link.db";
    fs::create_symlink(file_, link);
    // The link points at the valid shop.db, yet it is still refused. The program's reason comes
    // first and SQLite's text follows.
    EXPECT_EQ(connectError(settingsFor("sqlite-3", link.string())),
              "SQL Error: SQLite veritabanı açılamadı: yol sembolik bağ içeriyor, bağlar izlenmez: unable to open "
              "database file");
}

TEST_F(SqliteProtocol, AHotJournalIsNeverRolledBack) {
    // A writer's copy taken in the middle of a transaction: the database with
    // half of the new pages, and the journal of the old ones.
    const fs::path original = folder_.path() / "big.db";
    // One 3000-byte row doubled twice gives four rows, enough pages for the torn copy below to
    // differ from the original.
    makeSqliteDatabase(original, "create table t (x); insert into t values (randomblob(3000));"
                                 "insert into t select randomblob(3000) from t;"
                                 "insert into t select randomblob(3000) from t;");
    const fs::path torn = folder_.path() / "torn.db";
    // The script runs against original; torn comes only from the copies. A two-page cache makes
    // SQLite write changed pages into the file before the transaction ends, so the copy taken
    // mid-transaction pairs those pages with a journal of the old ones. The rollback then restores
    // original.
    makeSqliteDatabase(original, "pragma cache_size = 2;\nbegin;\nupdate t set x = randomblob(3000);\n"
                                 "insert into t select randomblob(3000) from t;\n"
                                 ".shell cp '" + original.string() + "' '" + torn.string() + "'; cp '" +
                                     original.string() + "-journal' '" + torn.string() + "-journal'\n"
                                 "rollback;");
    // Without a journal beside the copy there would be no hot journal to test.
    ASSERT_TRUE(fs::exists(torn.string() + "-journal"));
    const std::string database = bytesOf(torn);
    const std::string journal = bytesOf(torn.string() + "-journal");

    // The journal's presence alone makes the open fail, naming the journal and saying it was not
    // rolled back.
    const std::string error = connectError(settingsFor("sqlite-3", torn.string()));
    EXPECT_THAT(error, AllOf(StartsWith("SQL Error: SQLite veritabanı açılamadı: "), HasSubstr("-journal"),
                             HasSubstr("geri alınmadı")));
    // Neither file was touched: SQLite's automatic rollback did not run, and the journal was not
    // deleted.
    EXPECT_EQ(bytesOf(torn), database);
    EXPECT_EQ(bytesOf(torn.string() + "-journal"), journal);
}

TEST_F(SqliteProtocol, APassFailsAtTheTableListSaysWhyAndChangesNothing) {
    const std::string before = bytesOf(file_);
    // SQLite rejects the pass's table-list statement ("show ..."). The program adds a second line
    // saying only the connection test works here.
    EXPECT_EQ(passError(settingsFor("sqlite-3", file_.string())),
              "SQL Error: near \"show\": syntax error\nBu protokolde yalnız bağlantı testi yapılabilir.");
    // The failed pass left the database file unchanged.
    EXPECT_EQ(bytesOf(file_), before);
}

// ---- firebird-1.5, interbase-6 ----

// A database made by Firebird's own tool through the embedded engine (no server).
class FirebirdProtocol : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // The script creates the file through the embedded engine, then adds one full row and one
        // row of nulls.
        const fs::path script = folder_.path() / "create.sql";
        std::ofstream(script) << "create database '" << file_.string() << "';\n"
                              << "create table orders (id integer not null, note varchar(20), made date);\n"
                              << "insert into orders values (7, 'yedi', date '2026-05-01');\n"
                              << "insert into orders values (8, null, null);\n"
                              << "commit;\n";
        // LC_ALL=C keeps the tool away from a locale such as tr_TR, where the other file's test
        // shows it cannot read its configuration. timeout ends a hung tool with a non-zero status,
        // which fails the assertion.
        const std::string command = "env LC_ALL=C timeout 60 isql-fb -q -i '" + script.string() + "' > '" +
                                    (folder_.path() / "isql.log").string() + "' 2>&1";
        // A fatal failure in SetUp skips the test body, so no test runs against a missing
        // database.
        ASSERT_EQ(std::system(command.c_str()), 0) << "isql-fb (firebird3.0-utils) could not make the database: "
                                                   << bytesOf(folder_.path() / "isql.log");
        ASSERT_TRUE(fs::exists(file_));
    }

    // "Firebird" or "InterBase", as the errors name the engine.
    static std::string engine() { return std::string(GetParam()) == "interbase-6" ? "InterBase" : "Firebird"; }

    // Must stay above file_, which is initialized from it.
    test::TempFolder folder_{"zrk-firebird"};
    fs::path file_ = folder_.path() / "shop.fdb";
};

TEST_P(FirebirdProtocol, ConnectsToALocalFileAndReadsRowsAsText) {
    DatabaseConnection connection;
    DatabaseQuery query(connection);
    // No host means the embedded engine opens the file directly. The password is arbitrary and
    // still accepted.
    configureAndConnect(connection, settingsFor(GetParam(), file_.string(), "", "SYSDBA", "any-pw"));
    EXPECT_EQ(rowsOf(query, "select id, note, made from orders order by id"),
              (std::vector<std::string>{"7|yedi|2026-05-01", "8||"}));
    query.setSql("select count(*) as n from orders");
    query.open();
    // The unquoted alias n is found under the name "N".
    EXPECT_EQ(query.fieldByName("N"), "2");
    connection.setConnected(false);

    test::RecordingOperator op;
    op.settings = settingsFor(GetParam(), file_.string(), "", "SYSDBA", "");
    EXPECT_TRUE(testConnection(connection, op));
    // Unlike sqlite-3, the success message carries no read-only note.
    EXPECT_EQ(op.messages(), std::vector<std::string>{"Bağlantı Başarılı"});
    EXPECT_FALSE(connection.connected());
}

// Firebird's client takes SIGTERM over at its first attachment in a process
// and then leaves the program running without its connections.
TEST_P(FirebirdProtocol, SigtermStillEndsTheProgramAfterConnecting) {
    // The threadsafe style starts the test binary anew for the child, so this connect is that
    // process's first attachment.
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: its first attachment
    const ConnectionSettings settings = settingsFor(GetParam(), file_.string(), "", "SYSDBA", "");
    // If the client's SIGTERM handler swallowed the signal, the child would sleep and then exit
    // with status 0, failing the KilledBySignal check.
    EXPECT_EXIT(
        {
            DatabaseConnection connection;
            configureAndConnect(connection, settings);
            ::raise(SIGTERM);
            ::sleep(10);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

TEST_P(FirebirdProtocol, AMissingFileIsRefusedWithFirebirdsWords) {
    const fs::path missing = folder_.path() / "none.fdb";
    // The engine's message lines follow the program's prefix, each further line starting with "-".
    // The password never appears.
    EXPECT_EQ(connectError(settingsFor(GetParam(), missing.string(), "", "SYSDBA", "gizli-parola")),
              "SQL Error: " + engine() + " veritabanı açılamadı: I/O error during \"open\" operation for file \"" +
                  missing.string() + "\"\n-Error while trying to open file\n-No such file or directory");
    // The failed attach did not create the database.
    EXPECT_FALSE(fs::exists(missing));
}

TEST_P(FirebirdProtocol, APassFailsAtTheTableList) {
    // Firebird rejects the pass's table-list statement at parse time, and the program adds its
    // only-a-connection-test line.
    const std::string error = passError(settingsFor(GetParam(), file_.string(), "", "SYSDBA", ""));
    EXPECT_THAT(error, AllOf(StartsWith("SQL Error: Dynamic SQL Error\n"), HasSubstr("Token unknown"),
                             EndsWith("\nBu protokolde yalnız bağlantı testi yapılabilir.")));
}

TEST_P(FirebirdProtocol, AHostWhereNoServerListensIsReported) {
    const std::string error =
        connectError(settingsFor(GetParam(), file_.string(), "127.0.0.1:1", "SYSDBA", "gizli-parola"));
    EXPECT_THAT(error, AllOf(StartsWith("SQL Error: " + engine() + " sunucusuna bağlanılamadı: Unable to complete "
                                        "network request to host \"127.0.0.1\""),
                             Not(HasSubstr("gizli-parola"))));
}

// The parameter suffix is the text before the first dash, so "firebird-1.5" gives "firebird" and
// "interbase-6" gives "interbase". Test names stay free of the dash and the dot.
INSTANTIATE_TEST_SUITE_P(Names, FirebirdProtocol, ::testing::Values("firebird-1.5", "interbase-6"),
                         [](const auto& name) { return std::string(name.param).substr(0, std::string(name.param).find('-')); });

// ---- mssql, sybase ----

class TdsProtocol : public ::testing::TestWithParam<const char*> {
protected:
    // The server's name as the errors give it for each TDS protocol.
    static std::string server() { return std::string(GetParam()) == "mssql" ? "SQL Server" : "Sybase"; }
};

TEST_P(TdsProtocol, APortWhereNothingListensIsReportedWithFreetdsWordsAndNothingPrinted) {
    const LocalPort closed(false);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // A fake password, so any echo of it would show in the error.
    const std::string error = connectError(settingsFor(GetParam(), "shop", closed.host(), "sa", "gizli-parola"));
    const std::string printed = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, "SQL Error: " + server() + " sunucusuna bağlanılamadı: Unable to connect: Adaptive Server is "
                     "unavailable or does not exist (127.0.0.1): Connection refused");
    // The library printed nothing itself; everything it had to say came back in the error.
    EXPECT_EQ(printed, "");
}

// A server that accepts the connection and never answers: the attempt ends
// at the lock-wait bound, the library's own or, for a TDS 5.0 login that
// FreeTDS never ends, ours a little later; the message says which.
TEST_P(TdsProtocol, AServerThatNeverAnswersIsGivenUpOnAtTheBound) {
    LocalPort silent(LocalPort::Mode::Silent);
    ConnectionSettings settings = settingsFor(GetParam(), "shop", silent.host(), "sa", "gizli-parola");
    // A two-second bound, which the message must name as "2 saniye".
    settings.lockWaitTimeoutSeconds = 2;
    const std::string error = connectError(settings);
    // A zero wait only checks whether the library already connected. Without that, the bound could
    // have been met before any network wait.
    EXPECT_TRUE(silent.takeClient(std::chrono::milliseconds(0))) << "the library reached the port";
    EXPECT_THAT(error, AllOf(StartsWith("SQL Error: " + server() + " sunucusuna bağlanılamadı: "),
                             HasSubstr("bağlantı bekleme sınırı"), HasSubstr("2 saniye"), Not(HasSubstr("gizli-parola"))));
}

// A peer that answers nonsense: the library's words, without an OS error
// text where there was no OS error ("...: Success").
TEST_P(TdsProtocol, APortAnsweringNonsenseIsReportedWithoutAnOsErrorThatIsNone) {
    // The same kind of silent port, but each client taken below is sent the answer bytes.
    LocalPort nonsense(LocalPort::Mode::Silent);
    ConnectionSettings settings = settingsFor(GetParam(), "shop", nonsense.host(), "sa", "gizli-parola");
    // A bound for the attempt if the library waits instead of failing on the reply.
    settings.lockWaitTimeoutSeconds = 3;
    std::string error;
    // The attempt runs on its own thread so this thread can serve the port meanwhile.
    std::thread attempt([&] { error = connectError(settings); });
    // Sixty-four bytes of 0x7f as the reply.
    const std::string answer(64, '\x7f');
    // Keeps taking clients while takeClient returns true, each given the same bytes, so a library
    // that reconnects meets the same nonsense again.
    while (nonsense.takeClient(std::chrono::seconds(5), &answer)) {
    }
    attempt.join();
    // "Success" is the C library's text for errno 0, and "Başarılı" is the Turkish word the
    // program itself uses for success. Neither may appear as if an OS error had occurred.
    EXPECT_THAT(error, AllOf(StartsWith("SQL Error: " + server() + " sunucusuna bağlanılamadı: "),
                             Not(HasSubstr("Success")), Not(HasSubstr("Başarılı"))));
}

// With no name generator the suffixes are the parameter indices, 0 for mssql and 1 for sybase.
INSTANTIATE_TEST_SUITE_P(Names, TdsProtocol, ::testing::Values("mssql", "sybase"));

}  // namespace
}  // namespace zrk::db
