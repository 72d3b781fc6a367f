// Several tables in one statement, against the tests' server: where the
// handling differs from one statement per table.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "tests/cli/cli_fixture.h"
#include "tests/cli/held_table.h"

namespace zrk::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const Json& tableOf(const Json& pass, const std::string& name) {
    for (const Json& table : pass["tables"])
        if (table["name"] == name) return table;
    static const Json absent;
    ADD_FAILURE() << name << " not reported: " << pass.dump();
    return absent;
}

std::vector<std::string> statementsOf(const Json& table) {
    std::vector<std::string> sent;
    for (const Json& statement : table["statements"]) sent.push_back(statement["statement"]);
    return sent;
}

std::vector<std::string> reported(const Json& pass) {
    std::vector<std::string> names;
    for (const Json& table : pass["tables"]) names.push_back(table["name"]);
    return names;
}

class CliBatch : public CliEndToEnd {
protected:
    void threeTables() {
        for (const char* name : {"a", "b", "c"}) db().createTable(name, "MyISAM");
    }
};

// The damaged table is copied then repaired on what the shared statement
// found, as after a check of its own; the healthy ones cost that one
// statement and are never repaired.
TEST_F(CliBatch, OnlyTheDamagedTableOfABatchIsCopiedAndRepaired) {
    db().createTable("a", "MyISAM");
    db().createTable("bozuk", "MyISAM");
    db().createTable("c", "Aria");
    db().createTable("d", "InnoDB");
    db().corruptRowCount("bozuk", "MyISAM");
    const std::filesystem::path backups = std::filesystem::path(files().settings()).parent_path() / "yedek";
    const ChildResult result = cli({"--data-dir", testServer()->dataDir.string(), "--backup-dir", backups.string(),
                                    "check", "--yes", "--format", "json"});

    EXPECT_EQ(result.exitCode, 0) << result.err;
    const Json pass = parsed(result)["passes"][0];
    EXPECT_THAT(reported(pass), ElementsAre("a", "bozuk", "c", "d"));
    const Json& damaged = tableOf(pass, "bozuk");
    EXPECT_EQ(damaged["outcome"], "repaired");
    EXPECT_EQ(damaged["row_loss"], "counter_corrected");
    ASSERT_TRUE(damaged["backup"].is_string()) << damaged.dump();
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(damaged["backup"].get<std::string>()) / "bozuk.MYI"));
    // Its part of the shared statement, the repair and the check after it.
    EXPECT_THAT(statementsOf(damaged),
                ElementsAre("check table `bozuk`", "repair table `bozuk`", "check table `bozuk`"));
    for (const char* healthy : {"a", "c", "d"}) {
        EXPECT_EQ(tableOf(pass, healthy)["outcome"], "ok") << healthy;
        EXPECT_THAT(statementsOf(tableOf(pass, healthy)), ElementsAre("check table `" + std::string(healthy) + "`"));
    }
    EXPECT_TRUE(db().checkIsOk("bozuk"));
}

// A table dropped after the listing is answered for in the batch: a problem
// table with the server's words, as alone, and the tables after it are done.
TEST_F(CliBatch, ATableDroppedAfterTheListingIsAProblemAndTheOthersAreDone) {
    threeTables();
    HeldTable held(db().name(), "a");
    RunningProgram program(ZRK_CLI_PATH, withFiles({"--no-backup", "check", "--yes", "--format", "json"}));
    ASSERT_TRUE(waitsOnALock(db().name(), "check table `a`, `b`, `c`"));
    db().exec("DROP TABLE c");
    held.release();
    const ChildResult result = program.wait();

    EXPECT_EQ(result.exitCode, 1) << result.err;
    const Json pass = parsed(result)["passes"][0];
    EXPECT_THAT(reported(pass), ElementsAre("a", "b", "c"));
    EXPECT_EQ(tableOf(pass, "a")["outcome"], "ok");
    EXPECT_EQ(tableOf(pass, "b")["outcome"], "ok");
    EXPECT_EQ(tableOf(pass, "c")["outcome"], "problem");
    EXPECT_THAT(tableOf(pass, "c")["problem"].get<std::string>(), HasSubstr("doesn't exist"));
}

// The lock wait bounds each table of the statement: the held one is a
// problem once it has passed, the others are checked by the same statement.
TEST_F(CliBatch, AHeldTableOfABatchIsAProblemAfterTheBoundAndTheOthersAreReported) {
    threeTables();
    HeldTable held(db().name(), "b");

    const ChildResult result = cli({"--no-backup", "--lock-wait-timeout", "1", "check", "--yes", "--format", "json"});
    held.release();

    EXPECT_EQ(result.exitCode, 1) << result.err;
    const Json pass = parsed(result)["passes"][0];
    EXPECT_THAT(reported(pass), ElementsAre("a", "b", "c"));
    EXPECT_EQ(tableOf(pass, "a")["outcome"], "ok");
    EXPECT_EQ(tableOf(pass, "b")["outcome"], "problem");
    EXPECT_THAT(tableOf(pass, "b")["problem"].get<std::string>(), HasSubstr("Lock wait timeout exceeded"));
    EXPECT_EQ(tableOf(pass, "c")["outcome"], "ok");
    // Every statement sent for a table is in its report: the held table is not waited for twice.
    EXPECT_THAT(statementsOf(tableOf(pass, "b")), ElementsAre("check table `b`"));
}

// A stop cuts the statement in hand: the table answered before the cut is
// done, the one in hand is not checked, the rest is not reported and nothing
// more is sent.
TEST_F(CliBatch, AStopDuringABatchReportsTheTablesAnsweredAndTheOneInHand) {
    threeTables();
    HeldTable held(db().name(), "b");

    RunningProgram program(ZRK_CLI_PATH, withFiles({"--no-backup", "check", "--yes", "--format", "json"}));
    ASSERT_TRUE(waitsOnALock(db().name(), "check table `a`, `b`, `c`"));
    program.signal(SIGTERM);
    const ChildResult result = program.wait();
    held.release();

    EXPECT_EQ(result.exitCode, 143) << result.err;
    const Json json = parsed(result);
    EXPECT_EQ(json["interrupted"], true);
    const Json& pass = json["passes"][0];
    EXPECT_EQ(pass["interrupted"], true);
    EXPECT_THAT(reported(pass), ElementsAre("a", "b"));
    EXPECT_EQ(tableOf(pass, "a")["outcome"], "ok");
    EXPECT_EQ(tableOf(pass, "b")["outcome"], "not_checked");
    EXPECT_THAT(statementsOf(tableOf(pass, "b")), ElementsAre("check table `b`")) << "a CHECK cut short is not damage";
}

// --batch N names at most N tables in a statement; 1 sends one per table.
TEST_F(CliBatch, TheBatchBoundsTheTablesNamedInAStatement) {
    threeTables();
    for (const auto& [batch, statement] : {std::pair{"1", "check table `b`"}, std::pair{"2", "check table `a`, `b`"},
                                          std::pair{"200", "check table `a`, `b`, `c`"}}) {
        HeldTable held(db().name(), "b");
        RunningProgram program(ZRK_CLI_PATH, withFiles({"--no-backup", "--batch", batch, "check", "--yes", "--format", "json"}));
        EXPECT_TRUE(waitsOnALock(db().name(), statement)) << "--batch " << batch;
        held.release();
        const ChildResult result = program.wait();
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_THAT(reported(parsed(result)["passes"][0]), ElementsAre("a", "b", "c"));
    }
}

// Optimize and analyze share the statement too; each table reports its own part.
TEST_F(CliBatch, OptimizeAndAnalyzeReportEachTablesOwnPart) {
    threeTables();
    db().exec("CREATE TABLE inno (id INT PRIMARY KEY) ENGINE=InnoDB");
    const ChildResult result = cli({"optimize", "--yes", "--format", "json"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const Json json = parsed(result);
    ASSERT_EQ(json["passes"].size(), 2u) << result.out;
    for (const Json& pass : json["passes"]) {
        EXPECT_THAT(reported(pass), ElementsAre("a", "b", "c", "inno"));
        const std::string verb = pass["operation"];
        const std::string prefix = verb == "optimize" ? "OPTIMIZE" : "ANALYZE";
        for (const Json& table : pass["tables"]) {
            EXPECT_EQ(table["outcome"], "ok") << table.dump();
            EXPECT_THAT(statementsOf(table), ElementsAre(prefix + " table `" + table["name"].get<std::string>() + "`"));
        }
    }
    // The InnoDB table is recreated instead, which the server says in a note before its OK.
    const Json& inno = tableOf(json["passes"][0], "inno");
    EXPECT_EQ(inno["statements"][0]["rows"].back()["text"], "OK") << inno.dump();
}

// Two connections share the work batch by batch; with any batch the report
// is the one of one statement per table.
TEST_F(CliBatch, EveryBatchSizeAndTwoJobsGiveTheReportOfOneStatementPerTable) {
    for (int i = 0; i < 7; ++i) db().createTable("t" + std::to_string(i), i % 3 == 2 ? "Aria" : "MyISAM");
    db().exec("CREATE TABLE inno (id INT PRIMARY KEY) ENGINE=InnoDB");
    createBrokenView("v");
    const auto damage = [this] {
        db().corruptRowCount("t1", "MyISAM");
        db().corruptRowCount("t5", "Aria");
    };
    damage();
    const ChildResult single = cli({"--no-backup", "--batch", "1", "check", "--yes", "--format", "json"});
    EXPECT_EQ(single.exitCode, 1) << single.err;
    const Json expected = parsed(single)["passes"];
    EXPECT_EQ(expected[0]["summary"]["repaired"], 2) << "the fixture must damage two tables";
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--batch", "3"}, {"--batch", "2", "--jobs", "2"}, {"--jobs", "2"}}) {
        damage();
        std::vector<std::string> arguments{"--no-backup", "check", "--yes", "--format", "json"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const ChildResult batched = cli(arguments);
        EXPECT_EQ(batched.exitCode, 1) << batched.err;
        EXPECT_EQ(parsed(batched)["passes"], expected) << options.at(1);
    }
}

}  // namespace
}  // namespace zrk::test
