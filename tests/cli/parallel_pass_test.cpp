// The pass over several connections, against a scripted server that answers
// from several threads at once.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "maintenance/parallel_pass.h"
#include "maintenance/passes.h"
#include "tests/cli/scripted_sessions.h"

namespace zrk::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::Contains;
using ::testing::Each;
using ::testing::Not;

// The four column names of every scripted maintenance answer; ScriptedQuery::fieldByName compares
// names in lower case, so a lookup by any casing of these names finds its column.
const std::vector<std::string> kMsgColumns{"Table", "Op", "Msg_type", "Msg_text"};

// Builds one row per (type, text) pair, with the Table and Op cells always "shop.t" and "op";
// messages({{"status", "OK"}}) gives the single row {"shop.t", "op", "status", "OK"}.
ScriptedResult messages(std::vector<std::pair<std::string, std::string>> rows) {
    ScriptedResult result{kMsgColumns, {}};
    for (auto& [type, text] : rows) result.rows.push_back({"shop.t", "op", type, text});
    return result;
}

// ScriptedQuery::open finds answers by exact statement text, so every key is built through
// quoteIdentifier; that way names such as "with space" and "tick`s" are quoted the same way in the
// script as in the statements that reach it.
std::string statement(const char* prefix, const std::string& table) { return prefix + quoteIdentifier(table); }

// Answers the table listing with each name as a BASE TABLE, in the order given; that order is the
// list order the reports are checked against.
void listTables(Script& script, const std::vector<std::string>& tables) {
    ScriptedResult list{{"Tables_in_shop", "Table_type"}, {}};
    for (const auto& table : tables) list.rows.push_back({table, "BASE TABLE"});
    script.results["show full tables"] = list;
}

// Healthy tables: every statement answers status OK.
Script healthyTables(const std::vector<std::string>& tables) {
    // Every table answers OK to check, optimize and analyze; repair gets no entry, so a repair
    // statement here would throw "Can not open a Resultset".
    Script script;
    listTables(script, tables);
    for (const auto& table : tables) {
        for (const char* prefix : {"check table ", "OPTIMIZE table ", "ANALYZE table "})
            script.results[statement(prefix, table)] = messages({{"status", "OK"}});
    }
    return script;
}

// A database with one table of every kind the passes tell apart.
Script mixedTables() {
    // Eight tables, one per kind of outcome, starting from the healthy answers and overriding only
    // the statements below.
    const std::vector<std::string> tables{"a", "damaged", "warned", "lost", "locked", "with space", "tick`s", "z"};
    Script script = healthyTables(tables);
    // Check reports errors and the following repair succeeds with a warning.
    script.results[statement("check table ", "damaged")] = messages({{"error", "Size of datafile is: 20"}, {"error", "Corrupt"}});
    script.results[statement("repair table ", "damaged")] = messages({{"warning", "Number of rows changed"}, {"status", "OK"}});
    script.results[statement("check table ", "warned")] = messages({{"warning", "1 client is using the table"}, {"status", "OK"}});
    // Check reports corruption and repair answers only with a note.
    script.results[statement("check table ", "lost")] = messages({{"error", "Corrupt"}});
    script.results[statement("repair table ", "lost")] = messages({{"note", "The storage engine doesn't support repair"}});
    // The message type is "Error" with a capital letter, and the status line reads "Operation
    // failed" rather than OK.
    script.results[statement("check table ", "locked")] = messages({{"Error", "Lock wait timeout exceeded"}, {"status", "Operation failed"}});
    script.results[statement("OPTIMIZE table ", "warned")] = messages({{"note", "Table does not support optimize"}, {"status", "OK"}});
    script.results[statement("OPTIMIZE table ", "lost")] = messages({{"error", "Got error 28"}, {"status", "Operation failed"}});
    script.results[statement("ANALYZE table ", "a")] = messages({{"status", "Table is already up to date"}});
    script.results[statement("ANALYZE table ", "locked")] = messages({{"Error", "Lock wait timeout exceeded"}});
    return script;
}

// Flattens every session's log, session by session, and drops the table listing, so counts and
// comparisons cover only the per-table statements.
std::vector<std::string> allStatements(const SessionMaker& maker) {
    std::vector<std::string> out;
    for (const auto& log : maker.logs)
        for (const auto& sql : *log)
            if (sql != "show full tables") out.push_back(sql);
    return out;
}

// Each parameter pair is an operation and a job count.
class SameAsOneConnection : public ::testing::TestWithParam<std::tuple<Operation, std::size_t>> {};

TEST_P(SameAsOneConnection, ReportStatusLineAndMessagesMatchTheDialogsPass) {
    const auto [operation, jobs] = GetParam();
    const Script script = mixedTables();

    // Reference run: one session driven by runPass, whose report and operator calls the parallel
    // pass must reproduce.
    SessionMaker oneMaker(script);
    Session one = oneMaker();
    ThreadRecordingOperator dialog;
    const PassReport expected = runPass(operation, *one.connection, *one.query, dialog);

    SessionMaker maker(script);
    ThreadRecordingOperator op;
    const PassReport report = runParallelPass(operation, maker.factory(), jobs, op);

    // The parallel report and the operator's status line, messages and finished-table order must
    // equal the single-connection run exactly.
    EXPECT_EQ(report.operation, expected.operation);
    EXPECT_EQ(report.database, expected.database);
    EXPECT_EQ(report.tables, expected.tables);
    EXPECT_EQ(op.status, dialog.status);
    EXPECT_EQ(op.messages, dialog.messages);
    EXPECT_EQ(op.finishedTables, dialog.finishedTables);
    // Every operator call must come from the test thread, even though workers run the statements.
    EXPECT_THAT(op.threads, Each(std::this_thread::get_id()));
    // One session per job, capped at the table count: with the 8 mixed tables, 3 jobs expect 3
    // sessions and 16 jobs expect 8.
    EXPECT_EQ(maker.logs.size(), std::min<std::size_t>(jobs, expected.tables.size()));

    // Each table's statements ran on one connection, one after the other.
    for (const TableReport& table : expected.tables) {
        std::vector<std::string> sent;
        for (const auto& s : table.statements) sent.push_back(s.statement);
        const auto holder = std::find_if(maker.logs.begin(), maker.logs.end(), [&](const auto& log) {
            return std::search(log->begin(), log->end(), sent.begin(), sent.end()) != log->end();
        });
        EXPECT_NE(holder, maker.logs.end()) << table.name;
    }
    // Sorting both lists ignores the order across connections but still requires the same
    // statements with the same counts.
    auto sorted = allStatements(maker);
    auto expectedStatements = allStatements(oneMaker);
    std::sort(sorted.begin(), sorted.end());
    std::sort(expectedStatements.begin(), expectedStatements.end());
    EXPECT_EQ(sorted, expectedStatements);
}

// Three operations times four job counts gives twelve cases; 16 jobs exceeds the eight tables.
INSTANTIATE_TEST_SUITE_P(Jobs, SameAsOneConnection,
                         ::testing::Combine(::testing::Values(Operation::Check, Operation::Optimize, Operation::Analyze),
                                            ::testing::Values(std::size_t{1}, std::size_t{2}, std::size_t{3},
                                                              std::size_t{16})));

// With 3 jobs and t0's check delayed 200ms, t0 finishes after all the others, yet the report and
// tableFinished calls must still follow list order.
TEST(ParallelPass, ReportsInListOrderWhenLaterTablesFinishFirst) {
    const std::vector<std::string> tables{"t0", "t1", "t2", "t3", "t4", "t5"};
    Script script = healthyTables(tables);
    script.delays[statement("check table ", "t0")] = 200ms;
    SessionMaker maker(script);
    ThreadRecordingOperator op;

    const PassReport report = runParallelPass(Operation::Check, maker.factory(), 3, op);

    // Guards the fixture: if t0 were not the last statement to finish, the order check below would
    // prove nothing.
    const auto finished = maker.finished.statements();
    ASSERT_FALSE(finished.empty());
    EXPECT_NE(finished.back(), "show full tables");
    EXPECT_EQ(finished.back(), statement("check table ", "t0")) << "the fixture must make t0 finish last";
    std::vector<std::string> names;
    for (const auto& table : report.tables) names.push_back(table.name);
    EXPECT_EQ(names, tables);
    EXPECT_EQ(op.finishedTables, tables);
}

TEST(ParallelPass, AnSqlErrorStopsTheHandOutAndIsRethrownWithEveryFinishedTable) {
    std::vector<std::string> tables;
    // Forty tables with a 5ms check each and two workers; t3's check is rejected, so the pass must
    // stop handing out tables well before the end.
    for (int i = 0; i < 40; ++i) tables.push_back("t" + std::to_string(i));
    Script script = healthyTables(tables);
    script.rejected[statement("check table ", "t3")] = "Lock wait timeout exceeded; try restarting transaction";
    for (const auto& table : tables) script.delays[statement("check table ", table)] = 5ms;
    SessionMaker maker(script);
    ThreadRecordingOperator op;

    try {
        runParallelPass(Operation::Check, maker.factory(), 2, op);
        FAIL() << "the rejected statement must end the pass";
    } catch (const PassFailure& error) {
        // The message is ScriptedQuery's "SQL Error: " prefix plus the rejected text, passed
        // through unchanged.
        EXPECT_STREQ(error.what(), "SQL Error: Lock wait timeout exceeded; try restarting transaction");
        // The failed table and the one the other worker was on when it failed are reported too.
        std::vector<std::string> reported;
        for (const auto& table : error.partial.tables) reported.push_back(table.name);
        EXPECT_EQ(reported, op.finishedTables);
        // t0 to t3 are the first four reports in list order; t3 carries the failure as a Problem
        // whose first statement holds the same error text.
        ASSERT_GE(reported.size(), 4u);
        EXPECT_THAT(std::vector<std::string>(reported.begin(), reported.begin() + 4), ElementsAre("t0", "t1", "t2", "t3"));
        EXPECT_EQ(error.partial.tables[3].outcome, Outcome::Problem);
        EXPECT_EQ(error.partial.tables[3].statements.at(0).error, error.what());
    }
    // Bounds, not exact counts: once t3 fails no new tables are handed out, so only the few tables
    // already given to the other worker may still run.
    EXPECT_LE(allStatements(maker).size(), 6u);
    EXPECT_LE(op.finishedTables.size(), 5u);
    // A pass ended by an SQL error shows no message box and records no progress-hidden event.
    EXPECT_THAT(op.events, Not(Contains("message")));
    EXPECT_THAT(op.events, Not(Contains("progress hidden")));
    EXPECT_THAT(op.threads, Each(std::this_thread::get_id()));
}

// t1 fails later in time because of its 300ms delay, while t2 fails at once; the error rethrown
// must be t1's because it comes earlier in the list.
TEST(ParallelPass, WhenTwoTablesFailTheEarlierOneInTheListIsReported) {
    Script script = healthyTables({"t0", "t1", "t2", "t3"});
    script.rejected[statement("check table ", "t1")] = "first in the list";
    script.delays[statement("check table ", "t1")] = 300ms;
    script.rejected[statement("check table ", "t2")] = "first in time";
    SessionMaker maker(script);
    ThreadRecordingOperator op;

    try {
        runParallelPass(Operation::Check, maker.factory(), 2, op);
        FAIL() << "the rejected statements must end the pass";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "SQL Error: first in the list");
    }
    // Guards the fixture: t2's failing check must really have run, or the choice between the two
    // failures was never tested.
    EXPECT_THAT(maker.finished.statements(), Contains(statement("check table ", "t2")))
        << "the fixture must have run the later failure too";
}

// One parameter set: table count, job count and the number of sessions the pass is expected to
// open.
struct ConnectionCountCase {
    std::size_t tables;
    std::size_t jobs;
    std::size_t connections;
};

// Lets gtest name each instance by its counts instead of printing raw bytes.
void PrintTo(const ConnectionCountCase& c, std::ostream* os) {
    *os << c.tables << " tables, " << c.jobs << " jobs";
}

class ConnectionCount : public ::testing::TestWithParam<ConnectionCountCase> {};

TEST_P(ConnectionCount, NeverMoreConnectionsThanTables) {
    const auto& c = GetParam();
    std::vector<std::string> tables;
    for (std::size_t i = 0; i < c.tables; ++i) tables.push_back("t" + std::to_string(i));
    const Script script = healthyTables(tables);
    SessionMaker maker(script);
    ThreadRecordingOperator op;

    const PassReport report = runParallelPass(Operation::Optimize, maker.factory(), c.jobs, op);

    // Sessions opened, reports and per-table statements must match the case; with OK answers each
    // table sends exactly one optimize statement.
    EXPECT_EQ(maker.logs.size(), c.connections);
    EXPECT_EQ(report.tables.size(), c.tables);
    EXPECT_EQ(allStatements(maker).size(), c.tables);
    // A successful optimize pass ends with exactly this one message.
    EXPECT_THAT(op.messages, ElementsAre("Defrag Başarılı."));
    // Showing progress is the first recorded call of the pass.
    EXPECT_EQ(op.events.front(), "progress shown");
}

// Zero tables still expects one session; 2 tables with 8 jobs is capped by tables, 5 tables with 2
// jobs by jobs, and one job always expects one session.
INSTANTIATE_TEST_SUITE_P(Cases, ConnectionCount,
                         ::testing::Values(ConnectionCountCase{0, 4, 1}, ConnectionCountCase{2, 8, 2},
                                           ConnectionCountCase{5, 2, 2}, ConnectionCountCase{5, 1, 1}));

TEST(ParallelPass, AFailedConnectEndsThePassBeforeTheProgressBarShows) {
    Script script = healthyTables({"a"});
    // A non-empty connectError makes ScriptedConnection::setConnected(true) throw on the first
    // connect.
    script.connectError = "SQL Error: Access denied for user 'u'@'h' (using password: YES)";
    SessionMaker maker(script);
    ThreadRecordingOperator op;

    // The connect failure must escape before the progress bar is ever shown.
    EXPECT_THROW(runParallelPass(Operation::Check, maker.factory(), 2, op), std::runtime_error);
    EXPECT_THAT(op.events, Not(Contains("progress shown")));
}

TEST(ParallelPass, ConfirmationsAreTheDialogs) {
    const Script script = healthyTables({"a", "b"});
    {
        SessionMaker maker(script);
        ThreadRecordingOperator op;
        // No answers are queued, so confirm returns false: nothing runs, no session is made, and
        // the only event is the check question.
        EXPECT_FALSE(checkAndRepairDatabase(maker.factory(), 2, op).has_value());
        EXPECT_TRUE(maker.logs.empty());
        EXPECT_THAT(op.events, ElementsAre(std::string("confirm ") + kConfirmCheck));
    }
    {
        SessionMaker maker(script);
        ThreadRecordingOperator op;
        // Yes to optimize and No to analyze gives one report; the analyze question is still asked,
        // as the last event.
        op.answers = {true, false};
        const auto reports = optimizeAndAnalyzeDatabase(maker.factory(), 2, op);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].operation, Operation::Optimize);
        EXPECT_THAT(op.messages, ElementsAre("Defrag Başarılı."));
        EXPECT_EQ(op.events.back(), std::string("confirm ") + kConfirmAnalyze);
    }
    {
        SessionMaker maker(script);
        ThreadRecordingOperator op;
        // Yes to both runs both passes in order, each adding its own message.
        op.answers = {true, true};
        const auto reports = optimizeAndAnalyzeDatabase(maker.factory(), 2, op);
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[1].operation, Operation::Analyze);
        EXPECT_THAT(op.messages, ElementsAre("Defrag Başarılı.", "Analiz Başarılı."));
    }
}

}  // namespace
}  // namespace zrk::test
