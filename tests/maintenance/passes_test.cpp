// The decision logic of the passes and the connection test, against a scripted connection.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "maintenance/passes.h"
#include "maintenance/server_recovery.h"
#include "tests/maintenance/fakes.h"

namespace zrk::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Tests the per-table decisions of the check, optimize and analyze passes, and the connection
// test, by driving checkAndRepairDatabase, optimizeAndAnalyzeDatabase, maintainTable and
// testConnection against the scripted connection and query. tableList and messages build the two
// result shapes the passes read: the table listing and the four-column maintenance messages.
// Fixture shares one log between connection and query, so expectations see connects, statements
// and disconnects in the order they happened. The operator's scripted answers decide whether each
// pass runs, and its recorded events show the confirm question, progress bar, status line and
// final message in sequence.
const std::vector<std::string> kMsgColumns{"Table", "Op", "Msg_type", "Msg_text"};

// Every name is listed as a base table, so no test in this file involves a view.
FakeResult tableList(std::vector<std::string> names) {
    FakeResult result{{"Tables_in_shop", "Table_type"}, {}};
    for (auto& n : names) result.rows.push_back({n, "BASE TABLE"});
    return result;
}

// Each pair is (Msg_type, Msg_text); the Table and Op cells are placeholders that no case varies.
FakeResult messages(std::vector<std::pair<std::string, std::string>> rows) {
    FakeResult result{kMsgColumns, {}};
    for (auto& [type, text] : rows) result.rows.push_back({"shop.t", "op", type, text});
    return result;
}

// A lone "status | OK" row, the healthy answer for CHECK, REPAIR, OPTIMIZE and ANALYZE alike.
const FakeResult kStatusOk = messages({{"status", "OK"}});

// There is no StopSwitch here, so the handlers run their passes with no stop requested.
struct Fixture {
    std::vector<std::string> log;
    FakeConnection connection{log};
    FakeQuery query{connection, log};
    RecordingOperator op;

    // Unlike the filter in the pass control tests, this one keeps "show full tables", so
    // expectations begin with the listing.
    std::vector<std::string> statements() const {
        std::vector<std::string> out;
        for (const auto& line : log)
            if (line != "disconnect" && line.rfind("connect ", 0) != 0) out.push_back(line);
        return out;
    }
};

// What the check pass does with one table, by the rows its CHECK and REPAIR return.
struct CheckCase {
    // Also names the generated test instance, after the generator below rewrites it.
    const char* label;
    // Rows of the first CHECK; the recheck gets kStatusOk or these same rows, depending on the
    // expected outcome.
    FakeResult check;
    // Rows of the REPAIR; left empty in the cases where no REPAIR is expected.
    FakeResult repair;
    bool repaired;          // a REPAIR statement was sent
    Outcome outcome;
    // Expected problem text, empty for Ok and Repaired tables.
    std::string problem;
    const char* lostRowsNote = nullptr;  // what the summary says of rows the repair dropped
};

// Runs one table per CheckCase through the whole check handler.
class CheckDecision : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckDecision, RepairsExactlyOnLowerCaseErrorAndJudgesTheOutcome) {
    const CheckCase& c = GetParam();
    Fixture f;
    f.query.results["show full tables"] = tableList({"t"});
    // The check after a repair is clean exactly when the table ends repaired.
    f.query.firstAnswers["check table `t`"] = {c.check};
    // A table expected to end Problem gets its failing rows again on any recheck, so a wrong
    // repair decision shows up as a wrong outcome.
    f.query.results["check table `t`"] = c.outcome == Outcome::Repaired ? kStatusOk : c.check;
    f.query.results["repair table `t`"] = c.repair;
    // One yes answers the confirm question; a declined question returns an empty optional instead.
    f.op.answers = {true};

    const auto report = checkAndRepairDatabase(f.connection, f.query, f.op);

    ASSERT_TRUE(report.has_value());
    std::vector<std::string> expected{"show full tables", "check table `t`"};
    // A repaired table adds exactly the REPAIR and one recheck, in that order.
    if (c.repaired) expected.insert(expected.end(), {"repair table `t`", "check table `t`"});
    EXPECT_EQ(f.statements(), expected);
    // The status line names only repaired tables; " - t" is the separator followed by the bare
    // name.
    EXPECT_EQ(f.op.status, c.repaired ? " - t" : "");
    ASSERT_EQ(report->tables.size(), 1u);
    EXPECT_EQ(report->tables[0].outcome, c.outcome);
    EXPECT_EQ(report->tables[0].problem, c.problem);
    // Three statements are kept for a repaired table (check, repair, recheck), otherwise only the
    // check.
    EXPECT_EQ(report->tables[0].statements.size(), c.repaired ? 3u : 1u);
    // Repaired tables were repaired with no copy: this pass was given no backup folder.
    const std::string expectedMessage =
        c.outcome == Outcome::Problem ? "Kontrol tamamlandı; sorunlu tablolar:\nt: " + c.problem
        : c.lostRowsNote != nullptr   ? std::string("Kontrol tamamlandı.\nSatır kaybeden tablolar:\n") + c.lostRowsNote +
                                          "\nKopyası alınmadan onarılan tablolar: t"
        : c.repaired                  ? "Kontrol Başarılı.\nKopyası alınmadan onarılan tablolar: t"
                                      : "Kontrol Başarılı.";
    // Exactly one message is shown, the one chosen above: problem list, lost-rows note, repaired
    // list or plain success.
    EXPECT_THAT(f.op.messages(), ElementsAre(expectedMessage));
}

// The cases show the rule: only a lower-case "error" row in any position leads to a REPAIR;
// upper-case "Error" with "Operation failed" is a Problem carrying the Error text; warnings and
// notes stay Ok. A REPAIR answered by a note is a Problem with advice appended, and one answered
// by an Error row is a Problem with that row's text.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckDecision,
    ::testing::Values(
        CheckCase{"healthy", kStatusOk, {}, false, Outcome::Ok, ""},
        CheckCase{"warning only", messages({{"warning", "1 client is using the table"}, {"status", "OK"}}), {}, false,
                  Outcome::Ok, ""},
        CheckCase{"engine note", messages({{"note", "The storage engine for the table doesn't support check"}}), {},
                  false, Outcome::Ok, ""},
        CheckCase{"could not run", messages({{"Error", "Lock wait timeout exceeded"}, {"status", "Operation failed"}}),
                  {}, false, Outcome::Problem, "Lock wait timeout exceeded"},
        CheckCase{"error in a middle row", messages({{"warning", "w"}, {"error", "Found 11 of 10 rows"}, {"status", "OK"}}),
                  kStatusOk, true, Outcome::Repaired, ""},
        // The data file shorter than its recorded length: the rows the counter lost are real.
        CheckCase{"error then Corrupt",
                  messages({{"error", "Size of datafile is:       100         Should be: 120"}, {"error", "Corrupt"}}),
                  messages({{"warning", "Number of rows changed from 11 to 10"}, {"status", "OK"}}), true,
                  Outcome::Repaired, "",
                  "t: 1 satır kayboldu (11 -> 10); özgün dosyaların kopyası yok (yedek klasörü verilmedi)"},
        CheckCase{"repair not supported", messages({{"error", "Corrupt"}}),
                  messages({{"note", "The storage engine for the table doesn't support repair"}}), true,
                  Outcome::Problem,
                  "The storage engine for the table doesn't support repair (bu motor onarım yapmaz: tabloyu "
                  "ALTER TABLE `t` FORCE ile yeniden kurun ya da döküp yeniden yükleyin)"},
        CheckCase{"repair failed", messages({{"error", "Corrupt"}}),
                  messages({{"Error", "'shop.t' is not BASE TABLE"}, {"status", "Operation failed"}}), true,
                  Outcome::Problem, "'shop.t' is not BASE TABLE"}),
    [](const auto& param_info) {
        // Test names may hold only letters, digits and underscores, so "error in a middle row"
        // becomes "error_in_a_middle_row".
        std::string name = param_info.param.label;
        // The cast to unsigned char keeps isalnum defined for non-ASCII bytes, whose char value
        // may be negative.
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(CheckPass, FollowsTheFrameAndRepairsEachErrorTableRightAfterItsCheck) {
    Fixture f;
    f.query.results["show full tables"] = tableList({"a", "ok", "b"});
    // a and b are damaged once and healthy on their recheck, while ok is healthy from the start.
    f.query.firstAnswers["check table `a`"] = {messages({{"error", "Corrupt"}})};
    f.query.results["check table `a`"] = kStatusOk;
    f.query.results["check table `ok`"] = kStatusOk;
    f.query.firstAnswers["check table `b`"] = {messages({{"error", "Corrupt"}})};
    f.query.results["check table `b`"] = kStatusOk;
    f.query.results["repair table `a`"] = kStatusOk;
    f.query.results["repair table `b`"] = kStatusOk;
    f.op.answers = {true};
    // A stale status shows the pass clears the line ("status ''") before naming any table.
    f.op.status = "old text";

    checkAndRepairDatabase(f.connection, f.query, f.op);

    // Each damaged table is repaired and rechecked at once, before the next table's check.
    EXPECT_THAT(f.log, ElementsAre("connect shop", "show full tables", "check table `a`", "repair table `a`",
                                   "check table `a`", "check table `ok`", "check table `b`", "repair table `b`",
                                   "check table `b`"));
    // position steps 1 to 3 advance once per table, and the status line grows only when a table is
    // repaired.
    EXPECT_THAT(f.op.events,
                ElementsAre("confirm Veritabanı kontrol edilsin mi ?", "progress shown", "position 0", "max 3",
                            "status ''", "position 1", "events", "status ' - a'", "position 2", "events",
                            "position 3", "events", "status ' - a - b'", "progress hidden",
                            "message Kontrol Başarılı.\nKopyası alınmadan onarılan tablolar: a, b"));
    // Unlike the connection test, a pass does not disconnect at its end.
    EXPECT_TRUE(f.connection.connected()) << "the connection stays open after a pass";
}

TEST(CheckPass, NoMeansNoConnectionAndNothingTouched) {
    Fixture f;
    f.op.status = "kept";
    f.op.answers = {false};
    EXPECT_FALSE(checkAndRepairDatabase(f.connection, f.query, f.op).has_value());
    // A declined question opens no connection and sends no statement.
    EXPECT_TRUE(f.log.empty());
    EXPECT_EQ(f.op.status, "kept");
    EXPECT_THAT(f.op.events, ElementsAre("confirm Veritabanı kontrol edilsin mi ?"));
}

TEST(CheckPass, EmptyDatabaseShowsTheBarAtZeroAndCompletes) {
    Fixture f;
    f.query.results["show full tables"] = tableList({});
    f.op.answers = {true};
    f.op.status = "old";
    checkAndRepairDatabase(f.connection, f.query, f.op);
    // With no tables the bar is shown at 0 with max 0 and hidden again, and success is reported.
    EXPECT_THAT(f.op.events, ElementsAre("confirm Veritabanı kontrol edilsin mi ?", "progress shown", "position 0",
                                         "max 0", "status ''", "progress hidden", "message Kontrol Başarılı."));
}

TEST(CheckPass, QuotesNamesButListsThemBareInTheStatusLine) {
    Fixture f;
    // The names test a space, a backtick and non-ASCII letters.
    f.query.results["show full tables"] = tableList({"t1 use_frm", "a`b", "şüğ"});
    f.query.firstAnswers["check table `t1 use_frm`"] = {messages({{"error", "Corrupt"}})};
    f.query.results["check table `t1 use_frm`"] = kStatusOk;
    f.query.results["repair table `t1 use_frm`"] = kStatusOk;
    f.query.firstAnswers["check table `a``b`"] = {messages({{"error", "Corrupt"}})};
    f.query.results["check table `a``b`"] = kStatusOk;
    f.query.results["repair table `a``b`"] = kStatusOk;
    f.query.results["check table `şüğ`"] = kStatusOk;
    f.op.answers = {true};
    checkAndRepairDatabase(f.connection, f.query, f.op);
    // The status line shows names unquoted: a`b stays as it is, while the statements double its
    // backtick.
    EXPECT_EQ(f.op.status, " - t1 use_frm - a`b");
    EXPECT_THAT(f.statements(), ElementsAre("show full tables", "check table `t1 use_frm`", "repair table `t1 use_frm`",
                                            "check table `t1 use_frm`", "check table `a``b`", "repair table `a``b`",
                                            "check table `a``b`", "check table `şüğ`"));
}

TEST(CheckPass, ErrorsEndThePassAndLeaveWhatWasDone) {
    struct Case {
        const char* label;
        std::function<void(Fixture&)> arrange;
        std::string error;
    };
    // Each case makes the second table fail after a has been repaired, which fixes the state every
    // check below expects.
    const std::vector<Case> cases{
        {"missing msg_type column",
         [](Fixture& f) { f.query.results["check table `b`"] = FakeResult{{"Table", "Op"}, {{"x", "y"}}}; },
         "ZQuery1: Field 'msg_type' not found"},
        {"rejected statement",
         [](Fixture& f) { f.query.rejected["check table `b`"] = "Table 'shop.b' doesn't exist"; },
         "SQL Error: Table 'shop.b' doesn't exist"},
        {"statement without a result set", [](Fixture& f) { f.query.results.erase("check table `b`"); },
         "Can not open a Resultset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Fixture f;
        f.query.results["show full tables"] = tableList({"a", "b", "c"});
        f.query.results["check table `a`"] = messages({{"error", "Corrupt"}});
        f.query.results["repair table `a`"] = kStatusOk;
        f.query.results["check table `b`"] = kStatusOk;
        f.query.results["check table `c`"] = kStatusOk;
        f.op.answers = {true};
        // Applied after the defaults so that the case overrides b's scripted answer.
        c.arrange(f);
        try {
            checkAndRepairDatabase(f.connection, f.query, f.op);
            // ADD_FAILURE does not abort, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
        // a's repair stays named; b's failure adds nothing to the status line.
        EXPECT_EQ(f.op.status, " - a");
        EXPECT_TRUE(f.op.messages().empty());
        // The last event is the progress step for b, and the bar is never hidden, since the error
        // skips the end of the pass.
        EXPECT_EQ(f.op.events.back(), "events") << "the bar stays at its last position";
        EXPECT_EQ(std::count(f.op.events.begin(), f.op.events.end(), "progress hidden"), 0);
    }
}

TEST(CheckPass, ConnectFailurePropagatesBeforeTheBarIsShown) {
    Fixture f;
    f.connection.connectError = "SQL Error: Access denied for user 'root'@'localhost'";
    f.op.answers = {true};
    EXPECT_THROW(checkAndRepairDatabase(f.connection, f.query, f.op), std::runtime_error);
    // The connect error propagates right after the confirm question, before the bar is shown.
    EXPECT_THAT(f.op.events, ElementsAre("confirm Veritabanı kontrol edilsin mi ?"));
}

TEST(OptimizePass, NamesEveryTableBeforeItsStatementThenAnalyzesAfresh) {
    Fixture f;
    f.query.results["show full tables"] = tableList({"a", "b", "c"});
    for (std::string t : {"a", "b", "c"}) {
        f.query.results["OPTIMIZE table `" + t + "`"] = messages({{"status", "Table is already up to date"}});
        f.query.results["ANALYZE table `" + t + "`"] =
            messages({{"status", "Engine-independent statistics collected"}, {"status", "OK"}});
    }
    f.op.answers = {true, true};

    const auto reports = optimizeAndAnalyzeDatabase(f.connection, f.query, f.op);

    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].operation, Operation::Optimize);
    EXPECT_EQ(reports[1].operation, Operation::Analyze);
    // Each pass lists the tables afresh on its own connection: optimize disconnects, and analyze
    // connects again and relists.
    EXPECT_THAT(f.log, ElementsAre("connect shop", "show full tables", "OPTIMIZE table `a`", "OPTIMIZE table `b`",
                                   "OPTIMIZE table `c`", "disconnect", "connect shop", "show full tables",
                                   "ANALYZE table `a`", "ANALYZE table `b`", "ANALYZE table `c`"));
    // The optimize and analyze passes name every table, whatever its answer.
    EXPECT_EQ(f.op.status, " - a - b - c");
    const auto& e = f.op.events;
    // The line is cleared and rebuilt for the second pass.
    EXPECT_EQ(std::count(e.begin(), e.end(), "status ''"), 2);
    EXPECT_EQ(std::count(e.begin(), e.end(), "status ' - a - b - c'"), 2);
    // One completion message is shown per pass, in the order the passes ran.
    EXPECT_THAT(f.op.messages(), ElementsAre("Defrag Başarılı.", "Analiz Başarılı."));
}

TEST(OptimizePass, AnswersEndTheHandlerWhereTheyFall) {
    for (const bool optimizeYes : {false, true}) {
        Fixture f;
        f.query.results["show full tables"] = tableList({"a"});
        f.query.results["OPTIMIZE table `a`"] = kStatusOk;
        // The second answer is read only if the optimize question was answered yes.
        f.op.answers = {optimizeYes, false};
        const auto reports = optimizeAndAnalyzeDatabase(f.connection, f.query, f.op);
        // A no to optimize returns no report; a yes then a no to analyze returns only the optimize
        // report.
        EXPECT_EQ(reports.size(), optimizeYes ? 1u : 0u);
        if (optimizeYes) {
            EXPECT_EQ(f.op.status, " - a");
            EXPECT_THAT(f.op.messages(), ElementsAre("Defrag Başarılı."));
            // The analyze question is the last event, since nothing runs after it is declined.
            EXPECT_EQ(f.op.events.back(), "confirm Veritabanı Analiz edilsin mi ?");
        } else {
            EXPECT_THAT(f.op.events, ElementsAre("confirm Veritabanı optimize edilsin mi ?"));
        }
    }
}

TEST(OptimizePass, AnErrorEndsTheHandlerWithoutTheAnalyzeQuestion) {
    Fixture f;
    f.query.results["show full tables"] = tableList({"a"});
    f.query.rejected["OPTIMIZE table `a`"] = "Lost connection to server during query";
    f.op.answers = {true, true};
    // The refused OPTIMIZE propagates out of the handler, and the analyze question is never asked.
    EXPECT_THROW(optimizeAndAnalyzeDatabase(f.connection, f.query, f.op), std::runtime_error);
    EXPECT_EQ(std::count(f.op.events.begin(), f.op.events.end(), "confirm Veritabanı Analiz edilsin mi ?"), 0);
}

TEST(OptimizePass, JudgesEachTableByItsRows) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> rows;
        Outcome outcome;
        std::string problem;
    };
    // Damaged with kRepairFirst is chosen for a lower-case "error | Corrupt" row or for the crash
    // and missing-file notices below; an upper-case Error before "Operation failed" yields a
    // Problem carrying that Error's text.
    const std::vector<Case> cases{
        {{{"status", "OK"}}, Outcome::Ok, ""},
        {{{"status", "Table is already up to date"}}, Outcome::Ok, ""},
        {{{"note", "Table does not support optimize, doing recreate + analyze instead"}, {"status", "OK"}},
         Outcome::Ok, ""},
        {{{"note", "The storage engine for the table doesn't support optimize"}}, Outcome::Ok, ""},
        {{{"Error", "Table 'shop.v' doesn't exist"}, {"status", "Operation failed"}}, Outcome::Problem,
         "Table 'shop.v' doesn't exist"},
        {{{"error", "Corrupt"}}, Outcome::Damaged, kRepairFirst},
        {{{"status", "Operation failed"}}, Outcome::Problem, "Operation failed"},
        // The server's recovery gave up on an Aria table whose counter was off: its
        // "Found ..." is no repair, the statement failed.
        {{{"Error", "Got error '145 \"Table was marked as crashed and should be repaired\"' for './shop/v'"},
          {"Warning", "1 client is using or hasn't closed the table properly"},
          {"Error", "Found 2500 keys of 2523"},
          {"Error", "Rows lost (Found 2500 of 2523); Aborting because safe repair was requested"},
          {"Error", "Index for table 'v' is corrupt; try to repair it"},
          {"error", "Corrupt"}},
         Outcome::Damaged, kRepairFirst},
        {{{"Error", "Table './shop/v' is marked as crashed and should be repaired"},
          {"Note", "Found block that points outside data file at 43600"},
          {"Error", "Couldn't fix table as SAFE_REPAIR was requested and we would loose too many rows. 3000 -> 2180"},
          {"Error", "Index for table 'v' is corrupt; try to repair it"},
          {"error", "Corrupt"}},
         Outcome::Damaged, kRepairFirst},
        {{{"Error", "Got error '144 \"Table is crashed and last repair failed\"' for './shop/v'"}, {"error", "Corrupt"}},
         Outcome::Damaged, kRepairFirst},
        {{{"Error", "Can't find file: './shop/v.MYI' (errno: 2 \"No such file or directory\")"},
          {"status", "Operation failed"}},
         Outcome::Damaged, kRepairFirst},
        // Words that merely hold "Found " over a failed statement are no recovery either.
        {{{"Error", "Found 3 keys of 4"}, {"status", "Operation failed"}}, Outcome::Problem, "Found 3 keys of 4"},
        // The statement ended well after the crash notice: the server's recovery
        // got the table open, but nothing shows what it did to the data file.
        {{{"Error", "Table './shop/v' is marked as crashed and should be repaired"},
          {"Warning", "1 client is using or hasn't closed the table properly"},
          {"Error", "Found 2500 keys of 2523"},
          {"Warning", "Number of rows changed from 2523 to 2500"},
          {"status", "OK"}},
         Outcome::Problem,
         "sunucu tabloyu açarken hasarlı buldu; komut sonunda tamam dedi, ama onarıldığı doğrulanamadı; satır sayısı "
         "2523 -> 2500; sunucu veri dosyasının yedeğini almadı; tabloyu \"Düzelt\" ile denetleyin"},
        // It names a copy of the data file that cannot be found here: said so.
        {{{"Error", "Table './shop/v' is marked as crashed and should be repaired"},
          {"Note", "Making backup of data file ./shop/v.MYD with extension '-261213141934.BAK'"},
          {"status", "OK"}},
         Outcome::Problem,
         "sunucu tabloyu açarken hasarlı buldu; komut sonunda tamam dedi, ama onarıldığı doğrulanamadı; sunucunun "
         "andığı yedek (shop/v.MYD-261213141934.BAK) bulunamadı: Can not open a Resultset; tabloyu \"Düzelt\" ile "
         "denetleyin"},
    };
    // Every case is run for both OPTIMIZE and ANALYZE, which must judge the same rows the same
    // way.
    for (const auto& c : cases) {
        // The last row's text tells the cases apart in a failure trace.
        SCOPED_TRACE(c.rows.back().second);
        for (const Operation operation : {Operation::Optimize, Operation::Analyze}) {
            Fixture f;
            // maintainTable is given an open connection, as a running pass would hand it.
            f.connection.setConnected(true);
            const std::string statement = operation == Operation::Optimize ? "OPTIMIZE table `v`" : "ANALYZE table `v`";
            f.query.results[statement] = messages(c.rows);
            const PassOptions options;
            // maintainTable judges one table on its own, with no listing, progress or operator.
            const TableReport report =
                maintainTable(operation, TableEntry{"v"}, TableWork{f.query, f.connection, options}).report;
            EXPECT_EQ(report.outcome, c.outcome);
            EXPECT_EQ(report.problem, c.problem);
            ASSERT_EQ(report.statements.size(), 1u);
            EXPECT_EQ(report.statements[0].statement, statement);
            // The statement record keeps every row the server returned, not just the deciding one.
            EXPECT_EQ(report.statements[0].rows.size(), c.rows.size());
        }
    }
}

TEST(PassReport, SummaryListsProblemTablesInListOrder) {
    // A report built with Analyze, the database name and no tables; one-argument add is used here.
    PassReport report{Operation::Analyze, "shop", {}};
    report.add({"a", {}, Outcome::Problem, "Corrupt"});
    report.add({"b", {}, Outcome::Ok, ""});
    report.add({"c", {}, Outcome::Problem, "Operation failed"});
    // Problem tables are listed in the order they were added, and the Ok table b is left out.
    EXPECT_EQ(report.completionMessage(), "Analiz tamamlandı; sorunlu tablolar:\na: Corrupt\nc: Operation failed");
    report.operation = Operation::Optimize;
    // Switching the operation changes only the heading word.
    EXPECT_THAT(report.completionMessage(), HasSubstr("Defrag tamamlandı; sorunlu tablolar:\n"));
}

TEST(QuoteIdentifier, DoublesBackticks) {
    EXPECT_EQ(quoteIdentifier("plain"), "`plain`");
    // Each of the three backticks is doubled and the result wrapped, so "a`b``" becomes the inner
    // a``b```` inside a pair of backticks.
    EXPECT_EQ(quoteIdentifier("a`b``"), "`a``b`````");
    // An empty name still gets its pair of backticks.
    EXPECT_EQ(quoteIdentifier(""), "``");
}

TEST(ConnectionTest, ReportsSuccessAndLeavesTheConnectionClosed) {
    Fixture f;
    EXPECT_TRUE(testConnection(f.connection, f.op));
    EXPECT_FALSE(f.connection.connected());
    // The cursor is set to wait for the connect and restored before the success message.
    EXPECT_THAT(f.op.events, ElementsAre("cursor wait", "cursor default", "message Bağlantı Başarılı"));
    // The test connection is closed again right after it opens.
    EXPECT_THAT(f.log, ElementsAre("connect shop", "disconnect"));
}

TEST(ConnectionTest, ReportsTheDriverMessageAfterRestoringTheCursor) {
    Fixture f;
    f.connection.connectError = "Requested database driver was not found";
    f.op.settings.protocol = "MYSQL-5";
    EXPECT_FALSE(testConnection(f.connection, f.op));
    // The protocol reaches the connection unchanged; nothing is normalised.
    EXPECT_EQ(f.connection.settings_.protocol, "MYSQL-5") << "passed on exactly as typed";
    // On failure, the title and the driver text are joined by a carriage return, and the cursor is
    // restored both before and after the message.
    EXPECT_THAT(f.op.events,
                ElementsAre("cursor wait", "cursor default",
                            "message Bağlantı Hatası !!!\rRequested database driver was not found",
                            "cursor default"));
}

}  // namespace
}  // namespace zrk::test
