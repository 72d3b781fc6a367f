// The passes against a real MariaDB server, with tables damaged on disk.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "db/mariadb_connection.h"
#include "maintenance/passes.h"
#include "maintenance/server_file_names.h"
#include "maintenance/table_backup.h"
#include "tests/maintenance/fakes.h"
#include "tests/support/data_folder.h"
#include "tests/support/test_server.h"
#include "tests/support/platform_traits.h"

namespace zrk::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Passes statements through to the real query and records them.
class RecordingQuery : public Query {
public:
    // Holds only a reference, so the wrapped query must outlive this recorder; every call is
    // forwarded to it unchanged.
    explicit RecordingQuery(Query& inner) : inner_(inner) {}
    // Statements in the order they were opened or executed; a statement run twice appears twice,
    // and one that is set but never run does not appear.
    std::vector<std::string> sent;

    void setSql(std::string sql) override {
        // A copy is kept before the string is moved on, because open() and execute() record the
        // last statement set, so setSql must come before them.
        sql_ = sql;
        inner_.setSql(std::move(sql));
    }
    void open() override {
        // Recorded when opened, so a query that returns rows counts as sent as soon as it starts.
        sent.push_back(sql_);
        inner_.open();
    }
    void close() override { inner_.close(); }
    void execute() override {
        sent.push_back(sql_);
        inner_.execute();
    }
    bool eof() const override { return inner_.eof(); }
    void next() override { inner_.next(); }
    std::string field(std::size_t index) const override { return inner_.field(index); }
    std::string fieldByName(std::string_view name) const override { return inner_.fieldByName(name); }

private:
    Query& inner_;
    std::string sql_;
};

// Bundles one real connection, a query on it wrapped by the recorder, and the operator fake, so a
// test can run a pass and then read what was sent and told. The members must stay in this order:
// each initializer uses the member above it, and members are built in declaration order.
struct RealPass {
    explicit RealPass(const std::string& database) {
        // The operator's settings point at the test server and the scratch database; tests may
        // change the protocol or password afterwards, before the pass connects.
        op.settings = testServer()->settings(database);
    }
    db::MariaConnection connection;
    db::MariaQuery realQuery{connection};
    RecordingQuery query{realQuery};
    RecordingOperator op;

    // Picks out every sent statement that begins with "repair table " (rfind at position 0 is a
    // prefix test), so USE_FRM or EXTENDED variants count too, in the order sent.
    std::vector<std::string> repairs() const {
        std::vector<std::string> out;
        for (const auto& s : query.sent)
            if (s.rfind("repair table ", 0) == 0) out.push_back(s);
        return out;
    }
};

TEST(RealServer, RepairsExactlyTheDamagedTablesWithoutLosingRows) {
    ZRK_REQUIRE_SERVER();
    ScratchDatabase db("repair");
    // The healthy MyISAM table and the InnoDB table are controls that must end as Ok; the two
    // damaged tables get 25 rows each.
    db.createTable("healthy", "MyISAM");
    db.createTable("broken_myisam", "MyISAM", 25);
    db.createTable("broken_aria", "Aria", 25);
    db.createTable("innodb_table", "InnoDB");
    db.corruptRowCount("broken_myisam", "MyISAM");
    db.corruptRowCount("broken_aria", "Aria");
    // Precondition: the server's own check must already fail on both, or the pass would have
    // nothing to repair.
    ASSERT_FALSE(db.checkIsOk("broken_myisam"));
    ASSERT_FALSE(db.checkIsOk("broken_aria"));

    RealPass pass(db.name());
    // A single true answer for the operator to give when asked.
    pass.op.answers = {true};
    const auto report = checkAndRepairDatabase(pass.connection, pass.query, pass.op);

    ASSERT_TRUE(report.has_value());
    // The expected order is by name, not by creation order, and only the two damaged tables get a
    // repair statement.
    EXPECT_THAT(pass.repairs(), ElementsAre("repair table `broken_aria`", "repair table `broken_myisam`"));
    // Each repaired table is appended to the status as " - " followed by its name.
    EXPECT_EQ(pass.op.status, " - broken_aria - broken_myisam");
    // The damage raised each row counter by one: the server reports one row fewer after the repair,
    // and its check had found as many keys as the repair found rows: a corrected counter, no loss.
    EXPECT_THAT(pass.op.messages(),
                ElementsAre("Kontrol Başarılı.\nKopyası alınmadan onarılan tablolar: broken_aria, broken_myisam"));
    // The row-loss verdict for each damaged table; its evidence is printed if the verdict differs.
    for (const char* name : {"broken_aria", "broken_myisam"}) {
        const auto table = std::find_if(report->tables.begin(), report->tables.end(),
                                        [&](const TableReport& t) { return t.name == name; });
        ASSERT_NE(table, report->tables.end());
        EXPECT_EQ(table->rowLoss, RowLoss::CounterCorrected) << name << ": " << table->rowLossEvidence;
        // 25 rows were created and the damage raised the counter to 26, so the repair brings it
        // back to 25 with nothing lost.
        EXPECT_EQ(rowLossText(*table), "satır sayacı düzeltildi (26 -> 25), veri kaybı yok");
    }
    for (const auto& table : report->tables) {
        // Only names starting with "broken" were damaged; every other table must stay Ok.
        const bool damaged = table.name.rfind("broken", 0) == 0;
        EXPECT_EQ(table.outcome, damaged ? Outcome::Repaired : Outcome::Ok) << table.name;
    }
    // Afterwards the server's own check is clean and all 25 rows are still there.
    for (std::string t : {"broken_myisam", "broken_aria"}) {
        EXPECT_TRUE(db.checkIsOk(t)) << t;
        EXPECT_EQ(db.rows("SELECT COUNT(*) FROM " + t).at(0).at(0), "25") << t;
    }
}

// Random bytes over the index pages after the header, as a crash leaves them.
void scribbleOverIndexPages(const std::filesystem::path& indexFile) {
    // The whole file is read into memory.
    std::string bytes;
    {
        std::ifstream in(indexFile, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The file must reach past the 600 bytes written from offset 16384; otherwise the assertion
    // returns from this function without touching the file.
    ASSERT_GT(bytes.size(), 16384u + 600u) << indexFile;
    // A fixed seed gives the same damage on every run.
    std::mt19937 random(1);
    for (std::size_t i = 16384; i < 16384 + 600; ++i) bytes[i] = static_cast<char>(random() & 0xff);
    // Writes the whole buffer back over the truncated file, so the file keeps its size and only
    // those 600 bytes differ.
    std::ofstream(indexFile, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Between our check (which marks the table crashed) and our copy, or while
// the copy has the table's files open, another session opens the table, and
// the server's automatic recovery (myisam_recover_options, BACKUP,QUICK by
// default) repairs it: the files then are not the original, and the report
// names the server's own copy and what a check of the table says now.
TEST(RealServer, ATableTheServerRepairedBeforeTheCopyIsReportedSoNotAsOurCopy) {
    // Skipped on Windows, with the reason the test support gives.
    if (test::kWindows) GTEST_SKIP() << test::kNoServerProofOnWindows;
    ZRK_REQUIRE_SERVER();
    // Runs twice: the other session opens the table when the copy starts, then again at the point
    // where the copy has the files open.
    for (const FolderBackup::Stage when : {FolderBackup::Stage::Starting, FolderBackup::Stage::FilesOpened}) {
        const bool duringCopy = when == FolderBackup::Stage::FilesOpened;
        SCOPED_TRACE(duringCopy ? "during the copy" : "before the copy");
        // A separate scratch database for each round, so the first round's server backup files
        // don't meet the second round's.
        ScratchDatabase db(duringCopy ? "recover2" : "recover");
        // The expected problem names the server's own backup of the data file, so the server must
        // be set to keep one.
        ASSERT_THAT(db.rows("SELECT @@myisam_recover_options").at(0).at(0), HasSubstr("BACKUP"));
        db.exec("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(40), KEY (v)) ENGINE=MyISAM");
        db.exec("INSERT INTO t SELECT seq, CONCAT('row ', seq) FROM seq_1_to_2000");
        // Closing the table before the scribbling leaves no open table over the index while it is
        // damaged on disk; the second flush below makes the server read the damaged file on its
        // next open.
        db.exec("FLUSH TABLES");
        AdminSession other;
        // The database folder's name on disk is the server's spelling of the database name, asked
        // for through the other session.
        const std::filesystem::path folder = testServer()->dataDir / tableFileName(other, db.name(), db.name());
        scribbleOverIndexPages(folder / "t.MYI");
        db.exec("FLUSH TABLES");

        TempFolder backupRoot("zrk-backup-");
        FolderBackup backup(backupRoot.path(), testServer()->dataDir);
        // At the chosen stage the other session reads the table, and that open is what sets off
        // the server's automatic recovery.
        backup.pauseAt = [&](FolderBackup::Stage stage, const TableFiles&) {
            if (stage == when) other.rows("SELECT COUNT(*) FROM `" + db.name() + "`.t");
        };
        RealPass pass(db.name());
        PassOptions options;
        options.backup = &backup;
        // A check pass with copying enabled.
        const PassReport report = runPass(Operation::Check, pass.connection, pass.query, pass.op, options);

        ASSERT_EQ(report.tables.size(), 1u);
        const TableReport& table = report.tables[0];
        EXPECT_EQ(table.outcome, Outcome::Problem);
        // The problem text ends with the path of the server's own backup of the data file, which
        // starts with t.MYD- and ends with .BAK.
        EXPECT_THAT(table.problem, StartsWith("sunucu tabloyu kendisi onardı; özgün veri dosyası sunucunun yedeğinde: " +
                                              (folder / "t.MYD-").string()));
        EXPECT_THAT(table.problem, ::testing::EndsWith(".BAK"));
        // No copy of the pass's own is recorded for the table.
        EXPECT_TRUE(table.backup.empty());
        // The pass must not lay a repair of its own over the one the server made.
        EXPECT_TRUE(pass.repairs().empty()) << "no repair of its own over the server's";
        const auto checks = std::count_if(table.statements.begin(), table.statements.end(),
                                          [](const StatementResult& s) { return s.verb == "check"; });
        // The first check found the damage, and a second one states the table's condition after
        // the server's repair.
        EXPECT_EQ(checks, 2) << "checked once more after the server's repair";
        // The path after the last ": " in the problem text must name a file that exists.
        EXPECT_TRUE(std::filesystem::exists(table.problem.substr(table.problem.rfind(": ") + 2)));
        // Nothing but folders may be left under the backup root, and the next check requires the
        // root to be empty altogether.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(backupRoot.path()))
            EXPECT_TRUE(entry.is_directory()) << entry.path() << " called a copy";
        EXPECT_TRUE(std::filesystem::is_empty(backupRoot.path())) << "a copy not kept leaves no empty folder";
        EXPECT_TRUE(report.hasProblems());
    }
}

TEST(RealServer, NamesThatNeedQuotingAreCheckedAndRepairedThemselves) {
    ZRK_REQUIRE_SERVER();
    ScratchDatabase db("names");
    // The names hold a space, a backtick, a reserved word, non-ASCII letters, and one that starts
    // with another table's name followed by use_frm.
    const std::vector<std::string> names{"with space", "back`tick", "select", "müşteri_ığİç", "t1 use_frm"};
    for (const auto& name : names) {
        db.createTable(name, "MyISAM", 5);
        db.corruptRowCount(name, "MyISAM");
    }
    // An undamaged t1 beside "t1 use_frm": it must stay Ok, so the statements for the damaged name
    // reach only that table.
    db.createTable("t1", "MyISAM", 5);

    RealPass pass(db.name());
    pass.op.answers = {true};
    const auto report = checkAndRepairDatabase(pass.connection, pass.query, pass.op);

    ASSERT_TRUE(report.has_value());
    // One repair statement per damaged table, with no escalation.
    EXPECT_EQ(pass.repairs().size(), names.size());
    for (const auto& table : report->tables) {
        EXPECT_EQ(table.outcome, table.name == "t1" ? Outcome::Ok : Outcome::Repaired) << table.name;
    }
    for (const auto& name : names) {
        EXPECT_TRUE(db.checkIsOk(name)) << name;
        // Each damaged name appears in the status exactly as the table is named.
        EXPECT_THAT(pass.op.status, HasSubstr(" - " + name));
    }
}

TEST(RealServer, AViewThatCannotBeRepairedIsSummarized) {
    ZRK_REQUIRE_SERVER();
    ScratchDatabase db("view");
    db.createTable("base", "MyISAM");
    db.createTable("other", "MyISAM");
    // The view is left pointing at a dropped table, so checking it fails and no repair can help;
    // "other" is the control.
    db.exec("CREATE VIEW broken_view AS SELECT * FROM base");
    db.exec("DROP TABLE base");

    RealPass pass(db.name());
    pass.op.answers = {true};
    const auto report = checkAndRepairDatabase(pass.connection, pass.query, pass.op);

    ASSERT_TRUE(report.has_value());
    ASSERT_EQ(report->tables.size(), 2u);
    // The view comes first, ahead of "other", in the report's order.
    const TableReport& view = report->tables[0];
    EXPECT_EQ(view.name, "broken_view");
    EXPECT_EQ(view.outcome, Outcome::Problem);
    EXPECT_FALSE(view.problem.empty());
    EXPECT_EQ(report->tables[1].outcome, Outcome::Ok);
    // The summary lists the view with the same problem text the report holds.
    EXPECT_THAT(pass.op.messages(),
                ElementsAre(StartsWith("Kontrol tamamlandı; sorunlu tablolar:\nbroken_view: " + view.problem)));
}

TEST(RealServer, OptimizeThenAnalyzeEveryEngine) {
    ZRK_REQUIRE_SERVER();
    ScratchDatabase db("optimize");
    db.createTable("a_myisam", "MyISAM");
    db.createTable("b_aria", "Aria");
    db.createTable("c_innodb", "InnoDB");
    db.createTable("d_memory", "MEMORY");

    RealPass pass(db.name());
    // Two true answers, one for each of the two passes.
    pass.op.answers = {true, true};
    const auto reports = optimizeAndAnalyzeDatabase(pass.connection, pass.query, pass.op);

    // One report for the optimize pass and one for the analyze pass, each covering all four
    // tables, MEMORY included.
    ASSERT_EQ(reports.size(), 2u);
    for (const auto& report : reports) {
        EXPECT_FALSE(report.hasProblems()) << report.completionMessage();
        EXPECT_EQ(report.tables.size(), 4u);
    }
    // Each table is named once in the status, in name order.
    EXPECT_EQ(pass.op.status, " - a_myisam - b_aria - c_innodb - d_memory");
    EXPECT_THAT(pass.op.messages(), ElementsAre("Defrag Başarılı.", "Analiz Başarılı."));
}

TEST(RealServer, EmptyDatabaseCompletesAtOnce) {
    ZRK_REQUIRE_SERVER();
    ScratchDatabase db("empty");
    RealPass pass(db.name());
    pass.op.answers = {true};
    checkAndRepairDatabase(pass.connection, pass.query, pass.op);
    // Only the table listing is sent; with no tables there is nothing to check, and the pass ends
    // with its success message.
    EXPECT_THAT(pass.query.sent, ElementsAre("show full tables"));
    EXPECT_THAT(pass.op.messages(), ElementsAre("Kontrol Başarılı."));
}

TEST(RealServer, ConnectionTestMessages) {
    ZRK_REQUIRE_SERVER();
    ScratchDatabase db("conn");
    struct Case {
        std::string protocol;
        std::string password;
        std::string message;
    };
    // The protocol name is matched exactly: the upper-case spelling and mysql-4.0 both fail as an
    // unknown driver, while a wrong password yields the server's access-denied error after a
    // carriage return.
    const std::vector<Case> cases{
        {"mysql-5", testServer()->password, "Bağlantı Başarılı"},
        {"mysql-4.1", testServer()->password, "Bağlantı Başarılı"},
        {"mysql-5", "wrong-password", "Bağlantı Hatası !!!\rSQL Error: Access denied for user 'zrk'@"},
        {"MYSQL-5", testServer()->password, "Bağlantı Hatası !!!\rRequested database driver was not found"},
        {"mysql-4.0", testServer()->password, "Bağlantı Hatası !!!\rRequested database driver was not found"},
    };
    // A fresh pass per case, so no connection carries over from the one before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocol + " " + c.password);
        RealPass pass(db.name());
        pass.op.settings.protocol = c.protocol;
        pass.op.settings.password = c.password;
        testConnection(pass.connection, pass.op);
        // Exactly one message per connection test, whether it succeeds or fails.
        ASSERT_EQ(pass.op.messages().size(), 1u);
        EXPECT_THAT(pass.op.messages()[0], StartsWith(c.message));
        // The connection is closed again after each test, whether it succeeded or not.
        EXPECT_FALSE(pass.connection.connected());
    }
}

TEST(RealServer, WrongPasswordEndsAPassThroughTheErrorPath) {
    ZRK_REQUIRE_SERVER();
    ScratchDatabase db("denied");
    RealPass pass(db.name());
    pass.op.settings.password = "wrong-password";
    pass.op.answers = {true};
    // The failed login must surface as a std::runtime_error thrown from the pass; returning
    // normally fails the test.
    try {
        checkAndRepairDatabase(pass.connection, pass.query, pass.op);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), StartsWith("SQL Error: Access denied for user"));
        // The error text must not echo the password that was tried.
        EXPECT_THAT(e.what(), ::testing::Not(HasSubstr("wrong-password")));
    }
}

// Database folders are named by the server's own rules: every character of
// the BMP, spelled as the server spells it and read back.
TEST(RealServer, FolderNamesAreSpelledAsTheServerSpellsThem) {
    ZRK_REQUIRE_SERVER();
    AdminSession session;
    // Raised so the recursive query below can count all the way to 65535.
    session.exec("SET SESSION max_recursive_iterations = 100000");
    // Counts code points 1 to 65535, skips the surrogate range 55296 to 57343 (U+D800 to U+DFFF),
    // and for each asks the server for its UTF-8 bytes and the bytes of its filename spelling,
    // both in hex.
    const Rows rows = session.rows(
        "WITH RECURSIVE n(c) AS (SELECT 1 UNION ALL SELECT c + 1 FROM n WHERE c < 65535) "
        "SELECT HEX(CONVERT(CONVERT(UNHEX(LPAD(HEX(c), 8, '0')) USING utf32) USING utf8mb4)), "
        "HEX(CONVERT(CONVERT(UNHEX(LPAD(HEX(c), 8, '0')) USING utf32) USING filename)) "
        "FROM n WHERE c < 55296 OR c > 57343");
    // 65535 code points less the 2048 surrogates: 63487 rows.
    ASSERT_EQ(rows.size(), 65535u - 2048u);
    // Turns a hex string into its bytes, two digits at a time; a trailing odd digit is ignored.
    const auto bytes = [](const std::string& hex) {
        std::string out;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        return out;
    };
    int wrong = 0;
    for (const auto& row : rows) {
        const std::string character = bytes(row.at(0));
        const std::string folder = bytes(row.at(1));
        // Both directions must agree with the server: encoding the character gives the folder
        // name, and decoding the folder name gives the character back.
        if (encodeServerFileName(character) != folder || decodeServerFileName(folder) != character) {
            ADD_FAILURE() << "U+" << row.at(0) << " is " << folder;
            // Stops after eleven mismatches, so one wrong rule doesn't print thousands of
            // failures.
            if (++wrong > 10) break;
        }
    }
}

}  // namespace
}  // namespace zrk::test
