// How options, stop requests and failures change a pass: checked with the
// scripted connection, where the statements sent are exact.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "maintenance/passes.h"
#include "tests/maintenance/fakes.h"

namespace zrk::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Drives runPass through a scripted connection and compares the exact statements sent, the table
// outcomes and the operator's messages, to show how PassOptions, a StopSwitch and refused
// statements change a pass. The messages helper builds four-column maintenance result sets, and
// kOk and kCorrupt are the two answers most tests reuse. Fixture gives the fake connection and
// query one shared log, so connects, statements and cancels land in the order they happened. Each
// test builds a fresh Fixture, scripts the answers, runs one pass and then inspects the report,
// the filtered log and the recorded operator events.
const std::vector<std::string> kMsgColumns{"Table", "Op", "Msg_type", "Msg_text"};

// Each pair is (Msg_type, Msg_text); the Table and Op cells are fixed placeholders because no test
// here varies them.
FakeResult messages(std::vector<std::pair<std::string, std::string>> rows) {
    FakeResult result{kMsgColumns, {}};
    for (auto& [type, text] : rows) result.rows.push_back({"shop.t", "op", type, text});
    return result;
}

// A lone "status | OK" row, which every pass in these tests takes as a healthy table.
const FakeResult kOk = messages({{"status", "OK"}});
// A lone lower-case "error | Corrupt" row: on a CHECK it leads to a REPAIR unless checkOnly is set
// or a stop cut the statement short.
const FakeResult kCorrupt = messages({{"error", "Corrupt"}});

// log is declared before connection and query because both take it by reference when they are
// constructed, and members are initialised in declaration order.
struct Fixture {
    std::vector<std::string> log;
    FakeConnection connection{log};
    FakeQuery query{connection, log};
    RecordingOperator op;
    StopSwitch stop;

    // Tables as "show full tables" lists them: name and whether it is a view.
    void list(std::vector<std::pair<std::string, bool>> tables) {
        // The second column carries the kind, so a view and a base table differ only in that cell.
        FakeResult result{{"Tables_in_shop", "Table_type"}, {}};
        for (auto& [name, view] : tables) result.rows.push_back({name, view ? "VIEW" : "BASE TABLE"});
        // Stored under the listing statement's exact text, so the pass reads it as the table list.
        query.results["show full tables"] = result;
    }
    // Keeps only maintenance statements and cancels: a log of "connect shop", "show full tables",
    // "check table `a`" yields just "check table `a`"; rfind(..., 0) == 0 is a prefix test.
    std::vector<std::string> statements() const {
        std::vector<std::string> out;
        for (const auto& line : log)
            if (line != "disconnect" && line.rfind("connect ", 0) != 0 && line != "show full tables") out.push_back(line);
        return out;
    }
    // Every run gets the fixture's StopSwitch, so a test can request a stop from inside a
    // statement; options default to a plain pass.
    PassReport run(Operation operation, const PassOptions& options = {}) {
        return runPass(operation, connection, query, op, options, &stop);
    }
};

TEST(PassOptions, CheckLevelAndBinlogChangeOnlyTheStatementText) {
    struct Case {
        CheckLevel level;
        const char* check;
    };
    // Default adds no suffix; each other level appends its keyword to the first CHECK only.
    for (const Case& c : {Case{CheckLevel::Default, "check table `t`"}, Case{CheckLevel::Quick, "check table `t` QUICK"},
                          Case{CheckLevel::Fast, "check table `t` FAST"}, Case{CheckLevel::Medium, "check table `t` MEDIUM"},
                          Case{CheckLevel::Extended, "check table `t` EXTENDED"},
                          Case{CheckLevel::Changed, "check table `t` CHANGED"}}) {
        Fixture f;
        f.list({{"t", false}});
        // The first CHECK answers Corrupt to force a repair; later runs of the same text get kOk.
        f.query.firstAnswers[c.check] = {kCorrupt};
        f.query.results[c.check] = kOk;
        f.query.results["check table `t`"] = kOk;
        // noWriteToBinlog puts NO_WRITE_TO_BINLOG between the verb and "table"; the level has no
        // effect on REPAIR.
        f.query.results["repair NO_WRITE_TO_BINLOG table `t`"] = kOk;
        PassOptions options;
        options.checkLevel = c.level;
        options.noWriteToBinlog = true;
        EXPECT_EQ(f.run(Operation::Check, options).tables.at(0).outcome, Outcome::Repaired);
        // The check after the repair never skips the table as QUICK, FAST or CHANGED may.
        const char* again = c.level == CheckLevel::Extended ? "check table `t` EXTENDED" : "check table `t`";
        EXPECT_THAT(f.statements(), ElementsAre(c.check, "repair NO_WRITE_TO_BINLOG table `t`", again));
    }
    // After the loop, one OPTIMIZE run shows the option is also placed right after the upper-case
    // verb.
    Fixture f;
    f.list({{"t", false}});
    f.query.results["OPTIMIZE NO_WRITE_TO_BINLOG table `t`"] = kOk;
    PassOptions options;
    options.noWriteToBinlog = true;
    EXPECT_EQ(f.run(Operation::Optimize, options).tables.at(0).outcome, Outcome::Ok);
}

TEST(PassOptions, CheckOnlyReportsDamageAndNeverRepairs) {
    Fixture f;
    f.list({{"bad", false}, {"good", false}});
    // The table's problem is taken from the first error row's text, not from the trailing
    // "Corrupt".
    f.query.results["check table `bad`"] = messages({{"error", "Size of datafile is: 20"}, {"error", "Corrupt"}});
    f.query.results["check table `good`"] = kOk;
    PassOptions options;
    options.checkOnly = true;
    const PassReport report = f.run(Operation::Check, options);
    // checkOnly sends no REPAIR even for a damaged table, and the pass still goes on to check
    // `good`.
    EXPECT_THAT(f.statements(), ElementsAre("check table `bad`", "check table `good`"));
    EXPECT_EQ(report.tables.at(0).outcome, Outcome::Damaged);
    EXPECT_EQ(report.tables.at(0).problem, "Size of datafile is: 20");
    EXPECT_TRUE(report.hasProblems());
    EXPECT_EQ(f.op.status, "") << "nothing was repaired, so nothing is named";
    // Only the damaged table appears in the message, as "name: problem" under the heading.
    EXPECT_THAT(f.op.messages(), ElementsAre("Kontrol tamamlandı; sorunlu tablolar:\nbad: Size of datafile is: 20"));
}

TEST(PassOptions, ForceKeepsGoingPastARefusedStatementAndKeepsWhatWasSent) {
    Fixture f;
    f.list({{"a", false}, {"b", false}});
    f.query.results["check table `a`"] = kCorrupt;
    // The refused REPAIR is what force lets the pass survive; without force this would end the
    // pass.
    f.query.rejected["repair table `a`"] = "INSERT command denied to user 'ro'@'localhost' for table `shop`.`a`";
    f.query.results["check table `b`"] = kOk;
    PassOptions options;
    options.force = true;
    const PassReport report = f.run(Operation::Check, options);
    EXPECT_THAT(f.statements(), ElementsAre("check table `a`", "repair table `a`", "check table `b`"));
    const TableReport& a = report.tables.at(0);
    EXPECT_EQ(a.outcome, Outcome::Problem);
    EXPECT_THAT(a.problem, HasSubstr("INSERT command denied"));
    // The check and the refused repair are both kept, and the refused one's error is the table's
    // problem text.
    ASSERT_EQ(a.statements.size(), 2u);
    EXPECT_EQ(a.statements[1].error, a.problem);
    EXPECT_EQ(report.tables.at(1).outcome, Outcome::Ok);
}

TEST(PassFailures, WithoutForceTheErrorCarriesEveryTableDoneBeforeIt) {
    Fixture f;
    f.list({{"a", false}, {"b", false}, {"c", false}});
    // Table a is damaged once and healthy on its recheck, so it ends Repaired before b fails.
    f.query.firstAnswers["check table `a`"] = {kCorrupt};
    f.query.results["check table `a`"] = kOk;
    f.query.results["repair table `a`"] = kOk;
    f.query.rejected["check table `b`"] = "Table 'shop.b' doesn't exist";
    try {
        f.run(Operation::Check);
        FAIL() << "the refused statement ends the pass";
    } catch (const PassFailure& failure) {
        EXPECT_STREQ(failure.what(), "SQL Error: Table 'shop.b' doesn't exist");
        // The partial report holds a (repaired) and b (failed); c is never reached and so is
        // absent.
        ASSERT_EQ(failure.partial.tables.size(), 2u);
        EXPECT_EQ(failure.partial.tables[0].outcome, Outcome::Repaired);
        // The failing statement's recorded error equals the exception text, "SQL Error: " prefix
        // included.
        EXPECT_EQ(failure.partial.tables[1].statements.at(0).error, failure.what());
    }
    EXPECT_THAT(f.statements(),
                ElementsAre("check table `a`", "repair table `a`", "check table `a`", "check table `b`"));
    EXPECT_TRUE(f.op.messages().empty()) << "an error reaches its one display, not the completion message";
}

TEST(Views, AHealthyViewIsNeverAProblemAndABrokenOneIsNeverRepaired) {
    Fixture f;
    f.list({{"v", true}, {"broken", true}});
    f.query.results["check table `v`"] = kOk;
    // An upper-case "Error" row naming a view makes a Problem with the view prefix, and the
    // lower-case "error | Corrupt" that follows still sends no REPAIR.
    f.query.results["check table `broken`"] =
        messages({{"Error", "View 'shop.broken' references invalid table(s)"}, {"error", "Corrupt"}});
    const PassReport check = f.run(Operation::Check);
    EXPECT_THAT(f.statements(), ElementsAre("check table `v`", "check table `broken`"));
    EXPECT_EQ(check.tables.at(0).outcome, Outcome::Ok);
    EXPECT_EQ(check.tables.at(1).outcome, Outcome::Problem);
    EXPECT_EQ(check.tables.at(1).problem, "bozuk görünüm (view): View 'shop.broken' references invalid table(s)");

    // OPTIMIZE and ANALYZE refuse views this way, and the pass treats that as no problem.
    const FakeResult notBase = messages({{"Error", "'shop.v' is not of type 'BASE TABLE'"}, {"status", "Operation failed"}});
    for (const auto* statement : {"OPTIMIZE table `v`", "OPTIMIZE table `broken`", "ANALYZE table `v`", "ANALYZE table `broken`"})
        f.query.results[statement] = notBase;
    EXPECT_FALSE(f.run(Operation::Optimize).hasProblems());
    EXPECT_FALSE(f.run(Operation::Analyze).hasProblems());
    // The analyze pass clears the status line and rebuilds it, so each name appears once here.
    EXPECT_EQ(f.op.status, " - v - broken") << "the status line still names every entry";
}

TEST(Stop, ARequestBetweenTablesEndsThePassAfterTheTableInHand) {
    Fixture f;
    f.list({{"a", false}, {"b", false}, {"c", false}});
    f.query.results["OPTIMIZE table `a`"] = kOk;
    f.query.results["OPTIMIZE table `b`"] = kOk;
    // onOpen fires as a statement is opened, so this stop request arrives while a's OPTIMIZE runs.
    f.query.onOpen = [&](const std::string& sql) {
        if (sql == "OPTIMIZE table `a`") f.stop.request();
    };
    const PassReport report = f.run(Operation::Optimize);
    // No "cancel" follows, so the OPTIMIZE runs to its end, and b and c are never sent.
    EXPECT_THAT(f.statements(), ElementsAre("OPTIMIZE table `a`")) << "OPTIMIZE is never cut, and no later table runs";
    EXPECT_TRUE(report.interrupted);
    EXPECT_EQ(report.tables.at(0).outcome, Outcome::Ok);
    // Counting gives 1 of 3: only a finished before the stop.
    EXPECT_EQ(f.op.messages().back(), "İşlem durduruldu.\n1 / 3 tablo işlendi.");
    // The progress bar is hidden just before the final message.
    EXPECT_EQ(f.op.events.at(f.op.events.size() - 2), "progress hidden");
}

TEST(Stop, ACheckCutShortIsNotDamageAndIsNeverRepaired) {
    Fixture f;
    f.list({{"a", false}, {"b", false}});
    // A CHECK cut short by KILL QUERY answers "error | Corrupt" on a healthy table.
    f.query.results["check table `a`"] = kCorrupt;
    f.query.onOpen = [&](const std::string& sql) {
        if (sql == "check table `a`") f.stop.request();
    };
    const PassReport report = f.run(Operation::Check);
    // A stop during CHECK sends a cancel right after the statement, and no REPAIR follows.
    EXPECT_THAT(f.statements(), ElementsAre("check table `a`", "cancel"));
    EXPECT_TRUE(report.interrupted);
    // The Corrupt answer is discarded: the table is NotChecked, is not a problem and is not
    // counted (0 / 2).
    EXPECT_EQ(report.tables.at(0).outcome, Outcome::NotChecked);
    EXPECT_FALSE(report.hasProblems());
    EXPECT_EQ(f.op.messages().back(), "İşlem durduruldu.\n0 / 2 tablo işlendi.") << "the cut table is not counted";
}

TEST(Stop, AnAnalyzeCutShortWithAnErrorEndsThePassWithoutAFailure) {
    Fixture f;
    f.list({{"a", false}, {"b", false}});
    // The refused ANALYZE stands for a statement killed by the cancel.
    f.query.rejected["ANALYZE table `a`"] = "Query execution was interrupted";
    f.query.onOpen = [&](const std::string& sql) {
        if (sql == "ANALYZE table `a`") f.stop.request();
    };
    const PassReport report = f.run(Operation::Analyze);
    EXPECT_TRUE(report.interrupted);
    // Because a stop was requested, the refusal becomes NotChecked and the pass returns normally
    // instead of throwing PassFailure.
    EXPECT_EQ(report.tables.at(0).outcome, Outcome::NotChecked);
    EXPECT_THAT(f.statements(), ElementsAre("ANALYZE table `a`", "cancel"));
}

TEST(Stop, AnInterruptedOptimizePassIsNotFollowedByTheAnalyzeQuestion) {
    Fixture f;
    f.list({{"a", false}, {"b", false}});
    f.query.results["OPTIMIZE table `a`"] = kOk;
    // A stop is requested on every statement, so the optimize pass is interrupted on its first
    // table.
    f.query.onOpen = [&](const std::string&) { f.stop.request(); };
    f.op.answers = {true, true};
    const auto reports = optimizeAndAnalyzeDatabase(
        [&](Operation operation) { return runPass(operation, f.connection, f.query, f.op, {}, &f.stop); }, f.op);
    ASSERT_EQ(reports.size(), 1u);
    // Only the first of the two scripted answers was consumed, by the optimize question.
    EXPECT_EQ(f.op.answers.size(), 1u) << "the analyze question was not asked";
}

TEST(PassReport, HealthyTablesAreCountedButNotKeptWhenAskedSo) {
    PassReport report;
    // The second argument false drops Ok tables from the kept list while still counting them;
    // Repaired and Damaged tables are kept.
    report.add({"a", {}, Outcome::Ok, ""}, false);
    report.add({"b", {}, Outcome::Repaired, ""}, false);
    report.add({"c", {}, Outcome::Damaged, "Corrupt"}, false);
    ASSERT_EQ(report.tables.size(), 2u);
    EXPECT_EQ(report.count(Outcome::Ok), 1u);
    EXPECT_EQ(report.tablesDone(), 3u);
    // Only Damaged c is listed; a default report gives the same heading as the check pass in
    // CheckOnlyReportsDamageAndNeverRepairs.
    EXPECT_EQ(report.completionMessage(), "Kontrol tamamlandı; sorunlu tablolar:\nc: Corrupt");
}

}  // namespace
}  // namespace zrk::test
