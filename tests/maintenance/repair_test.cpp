// The repair of a damaged table: copy first, escalation, the check after the
// repair and the rows lost, against the scripted connection.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "maintenance/passes.h"
#include "maintenance/repair.h"
#include "maintenance/row_loss.h"
#include "tests/maintenance/fakes.h"

namespace zrk::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Prefix of the statement that asks the server about the table's engine and files; it is scripted
// by prefix and shown as "<ask server>" by statements().
constexpr const char* kAskServer = "SELECT TABLE_NAME, ENGINE,";

// Builds a result shaped like the server's answer to check or repair: every row gets the same
// Table and Op values, and each pair becomes Msg_type and Msg_text.
FakeResult messages(std::vector<std::pair<std::string, std::string>> rows) {
    FakeResult result{{"Table", "Op", "Msg_type", "Msg_text"}, {}};
    for (auto& [type, text] : rows) result.rows.push_back({"shop.t", "op", type, text});
    return result;
}

const FakeResult kOk = messages({{"status", "OK"}});
const FakeResult kCorrupt = messages({{"error", "Corrupt"}});
// A missing index file: an error row naming t.MYI followed by a failed status, the shape the
// escalation cases key on.
const FakeResult kIndexMissing =
    messages({{"Error", "Can't find file: './shop/t.MYI' (errno: 2 \"No such file or directory\")"},
              {"status", "Operation failed"}});

// One row giving the engine and where the table's files lie; the first repair test shows these
// values arriving in the TableFiles handed to the copy.
FakeResult tableOnServer(const std::string& engine) {
    return {{"TABLE_NAME", "ENGINE", "folder", "stem", "@@datadir", "@@hostname"},
            {{"t", engine, "shop", "t", "/var/lib/mysql/", "dbhost"}}};
}

// Records what it was asked to copy; fails with `refusal` when one is set.
class RecordingBackup : public TableBackup {
public:
    // Each table the pass asked to copy, in order; a refused copy is not added.
    std::vector<TableFiles> copied;
    std::string refusal;
    // Runs before the refusal is checked, so a stop can be requested during a copy that then fails
    // as well.
    std::function<void()> onCopy;
    std::string copy(const TableFiles& table) override {
        if (onCopy) onCopy();
        if (!refusal.empty()) throw std::runtime_error(refusal);
        copied.push_back(table);
        // The returned folder is what the report keeps as the table's copy.
        return "/backup/2026-12-12_20-00-00/" + table.databaseFolder;
    }
};

// One scripted table t in database shop; log is declared first because the connection and the
// query built below it write to it.
struct Fixture {
    std::vector<std::string> log;
    FakeConnection connection{log};
    FakeQuery query{connection, log};
    RecordingOperator op;
    RecordingBackup backup;
    PassOptions options;
    StopSwitch stop;

    Fixture() {
        // The table listing holds one base table, t.
        query.results["show full tables"] = {{"Tables_in_shop", "Table_type"}, {{"t", "BASE TABLE"}}};
        // By default the server reports MyISAM, an engine whose files get copied.
        query.resultsByPrefix[kAskServer] = tableOnServer("MyISAM");
        options.backup = &backup;
    }
    // The first check finds `damage`; later ones answer `after` (clean by default).
    void damaged(const FakeResult& damage, const FakeResult& after = kOk) {
        // Answers queued in firstAnswers are given to the first opens of the check in order; after
        // them the fixed answer in results is given every time.
        query.firstAnswers["check table `t`"] = {damage};
        query.results["check table `t`"] = after;
    }
    // The statements sent for the table, in order, without connecting, disconnecting or the table
    // listing; the ask-server statement is collapsed to one placeholder.
    std::vector<std::string> statements() const {
        std::vector<std::string> out;
        for (const auto& line : log) {
            if (line == "disconnect" || line.rfind("connect ", 0) == 0 || line == "show full tables") continue;
            out.push_back(line.rfind(kAskServer, 0) == 0 ? "<ask server>" : line);
        }
        return out;
    }
    // Runs a check pass with this fixture's stop switch and returns the first table's report; at()
    // throws if no table was reported.
    TableReport run() { return runPass(Operation::Check, connection, query, op, options, &stop).tables.at(0); }
};

TEST(Repair, CopiesTheFilesOfAClosedTableBeforeThePlainRepairAndChecksAgain) {
    Fixture f;
    f.damaged(kCorrupt);
    f.query.results["repair table `t`"] = kOk;

    const TableReport table = f.run();

    // The table is flushed before the copy (the copy itself sends nothing), repaired plainly, then
    // checked again.
    EXPECT_THAT(f.statements(), ElementsAre("check table `t`", "<ask server>", "FLUSH TABLES `t`", "repair table `t`",
                                            "check table `t`"));
    ASSERT_EQ(f.backup.copied.size(), 1u);
    EXPECT_EQ(f.backup.copied[0].databaseFolder, "shop");
    EXPECT_EQ(f.backup.copied[0].fileStem, "t");
    EXPECT_EQ(f.backup.copied[0].serverDataDir, "/var/lib/mysql/");
    EXPECT_EQ(f.backup.copied[0].serverHostName, "dbhost");
    EXPECT_EQ(table.outcome, Outcome::Repaired);
    // The report keeps the folder the copy returned and gives no reason for a missing copy.
    EXPECT_EQ(table.backup, "/backup/2026-12-12_20-00-00/shop");
    EXPECT_EQ(table.noBackup, "");
    EXPECT_THAT(f.op.messages(), ElementsAre("Kontrol Başarılı."));
}

// How the repair goes, by what the server answers and whether a copy is kept.
struct EscalationCase {
    // Also becomes the test's name through the name generator below.
    const char* label;
    FakeResult check;                  // the first check
    std::vector<std::pair<std::string, FakeResult>> answers;  // statement -> answer, beyond the first check
    bool copy;                         // the files can be copied
    std::vector<std::string> sent;     // after the first check and the attempt to copy
    Outcome outcome;
    std::string problem;
};

// As the cases below show, a missing or unreadable index goes straight to USE_FRM when a copy
// exists; without a copy only the plain repair runs; a plain repair that finds the index missing
// is followed by USE_FRM; and a table still failing its check after a plain repair gets EXTENDED,
// but only when a copy was kept.
class Escalation : public ::testing::TestWithParam<EscalationCase> {};

TEST_P(Escalation, SendsTheseStatementsAndEndsSo) {
    const EscalationCase& c = GetParam();
    Fixture f;
    // The case's first check, followed by clean checks unless the case queues more.
    f.query.firstAnswers["check table `t`"] = {c.check};
    f.query.results["check table `t`"] = kOk;
    for (const auto& [statement, answer] : c.answers) {
        // Check answers are queued after the first one, in the order listed; every other statement
        // gets the same answer each time it is sent.
        if (statement == "check table `t`") {
            f.query.firstAnswers[statement].push_back(answer);
        } else {
            f.query.results[statement] = answer;
        }
    }
    // A refused copy throws, and the report's noBackup must then hold this same text.
    if (!c.copy) f.backup.refusal = "sunucu bu makinede değil (elsewhere)";

    const TableReport table = f.run();

    // Every case starts with the check, the question to the server and the flush; the flush is
    // sent even when the copy is then refused.
    std::vector<std::string> expected{"check table `t`", "<ask server>", "FLUSH TABLES `t`"};
    expected.insert(expected.end(), c.sent.begin(), c.sent.end());
    EXPECT_THAT(f.statements(), ElementsAreArray(expected));
    EXPECT_EQ(table.outcome, c.outcome);
    EXPECT_EQ(table.problem, c.problem);
    // noBackup stays empty exactly when the copy succeeded.
    EXPECT_EQ(table.noBackup, c.copy ? "" : "sunucu bu makinede değil (elsewhere)");
}

// An unreadable index header: the format error comes before the generic corruption row.
const FakeResult kIncorrectFormat = messages({{"Error", "Incorrect file format 't'"}, {"error", "Corrupt"}});

INSTANTIATE_TEST_SUITE_P(
    Cases, Escalation,
    ::testing::Values(
        EscalationCase{"missing index with a copy: USE_FRM at once",
                       kIndexMissing,
                       {{"repair table `t` USE_FRM",
                         messages({{"warning", "Number of rows changed from 0 to 20"}, {"status", "OK"}})}},
                       true,
                       {"repair table `t` USE_FRM", "check table `t`"},
                       Outcome::Repaired,
                       ""},
        EscalationCase{"missing index without a copy: plain repair only",
                       kIndexMissing,
                       {{"repair table `t`", kIndexMissing}, {"check table `t`", kIndexMissing}},
                       false,
                       {"repair table `t`", "check table `t`"},
                       Outcome::Problem,
                       "Can't find file: './shop/t.MYI' (errno: 2 \"No such file or directory\")"},
        EscalationCase{"unreadable index header: USE_FRM",
                       kIncorrectFormat,
                       {{"repair table `t` USE_FRM", kOk}},
                       true,
                       {"repair table `t` USE_FRM", "check table `t`"},
                       Outcome::Repaired,
                       ""},
        EscalationCase{"plain repair finds the index missing: then USE_FRM",
                       kCorrupt,
                       {{"repair table `t`", kIndexMissing}, {"repair table `t` USE_FRM", kOk}},
                       true,
                       {"repair table `t`", "repair table `t` USE_FRM", "check table `t`"},
                       Outcome::Repaired,
                       ""},
        EscalationCase{"still in error after a plain repair: EXTENDED",
                       kCorrupt,
                       {{"repair table `t`", kOk}, {"check table `t`", kCorrupt}, {"repair table `t` EXTENDED", kOk}},
                       true,
                       {"repair table `t`", "check table `t`", "repair table `t` EXTENDED", "check table `t`"},
                       Outcome::Repaired,
                       ""},
        EscalationCase{"still in error after EXTENDED: a problem",
                       kCorrupt,
                       {{"repair table `t`", kOk},
                        {"check table `t`", kCorrupt},
                        {"repair table `t` EXTENDED", kOk},
                        {"check table `t`", messages({{"error", "Found 3 keys of 4"}, {"error", "Corrupt"}})}},
                       true,
                       {"repair table `t`", "check table `t`", "repair table `t` EXTENDED", "check table `t`"},
                       Outcome::Problem,
                       "onarımdan sonra da hatalı: Found 3 keys of 4"},
        EscalationCase{"still in error without a copy: no EXTENDED",
                       kCorrupt,
                       {{"repair table `t`", kOk}, {"check table `t`", kCorrupt}},
                       false,
                       {"repair table `t`", "check table `t`"},
                       Outcome::Problem,
                       "onarımdan sonra da hatalı: Corrupt"},
        EscalationCase{"repair answers failure yet the check is clean: repaired",
                       kIndexMissing,
                       {{"repair table `t` USE_FRM", messages({{"warning", "Number of rows changed from 0 to 20"},
                                                               {"status", "Operation failed"}})}},
                       true,
                       {"repair table `t` USE_FRM", "check table `t`"},
                       Outcome::Repaired,
                       ""}),
    [](const auto& param_info) {
        // Test names may hold only letters, digits and underscores, so every other character of
        // the label becomes '_'; labels must still differ from one another afterwards.
        std::string name = param_info.param.label;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST(Repair, OtherEnginesGetThePlainRepairWithNoCopyAndNoEscalation) {
    Fixture f;
    // An InnoDB table gets no flush, no copy and no escalation.
    f.query.resultsByPrefix[kAskServer] = tableOnServer("InnoDB");
    // Both checks fail, so the table ends as a problem.
    f.damaged(kCorrupt, kCorrupt);
    // The note that repair isn't supported leads to a problem text suggesting ALTER TABLE ...
    // FORCE instead.
    f.query.results["repair table `t`"] =
        messages({{"note", "The storage engine for the table doesn't support repair"}});

    const TableReport table = f.run();

    EXPECT_THAT(f.statements(), ElementsAre("check table `t`", "<ask server>", "repair table `t`", "check table `t`"));
    EXPECT_TRUE(f.backup.copied.empty());
    EXPECT_EQ(table.outcome, Outcome::Problem);
    EXPECT_THAT(table.problem, HasSubstr("ALTER TABLE `t` FORCE"));
    EXPECT_EQ(table.noBackup, "");
}

TEST(Repair, WithoutABackupFolderThePlainRepairRunsAndSaysNoCopyWasKept) {
    Fixture f;
    // With no backup folder, the server isn't asked about the files and nothing is flushed;
    // despite the missing index, only the plain repair runs.
    f.options.backup = nullptr;
    f.damaged(kIndexMissing, kIndexMissing);
    f.query.results["repair table `t`"] = kIndexMissing;

    const TableReport table = f.run();

    EXPECT_THAT(f.statements(), ElementsAre("check table `t`", "repair table `t`", "check table `t`"));
    EXPECT_EQ(table.outcome, Outcome::Problem);
    EXPECT_EQ(table.noBackup, "yedek klasörü verilmedi");
}

TEST(Repair, WhenACopyIsRequiredATableThatCannotBeCopiedIsNotRepaired) {
    Fixture f;
    // With this option, a failed copy ends the table's handling before any repair.
    f.options.repairOnlyWithCopy = true;
    f.backup.refusal = "sunucunun veri klasörü (/srv/db/) /data klasörü değil";
    f.damaged(kCorrupt);

    const TableReport table = f.run();

    EXPECT_THAT(f.statements(), ElementsAre("check table `t`", "<ask server>", "FLUSH TABLES `t`"));
    EXPECT_EQ(table.outcome, Outcome::Problem);
    // The problem is a fixed prefix followed by the copy's refusal text.
    EXPECT_EQ(table.problem, "yedek alınamadı, onarılmadı: sunucunun veri klasörü (/srv/db/) /data klasörü değil");
}

TEST(Repair, RepairedWithoutACopyIsNamedInTheSummary) {
    Fixture f;
    f.backup.refusal = "sunucu bu makinede değil (elsewhere)";
    f.damaged(kCorrupt);
    f.query.results["repair table `t`"] = kOk;

    const TableReport table = f.run();

    EXPECT_EQ(table.outcome, Outcome::Repaired);
    // Repaired while noBackup is set, which is what marks the table as repaired without a copy.
    EXPECT_TRUE(table.repairedWithoutCopy());
    // The success message goes on to name every table repaired without a copy.
    EXPECT_THAT(f.op.messages(),
                ElementsAre("Kontrol Başarılı.\nKopyası alınmadan onarılan tablolar: t"));
}

TEST(Repair, RowsLostAreCountedAndTheSummarySaysWhereTheOriginalIs) {
    Fixture f;
    // The check found the data file at half its recorded size.
    f.damaged(messages({{"error", "Size of datafile is:    200000         Should be: 400000"}, {"error", "Corrupt"}}));
    // The repair's row-count warning supplies both counts: 20000 before and 10000 after, so 10000
    // rows were lost.
    f.query.results["repair table `t`"] =
        messages({{"warning", "Number of rows changed from 20000 to 10000"}, {"status", "OK"}});

    PassReport report = runPass(Operation::Check, f.connection, f.query, f.op, f.options);

    const TableReport& table = report.tables.at(0);
    EXPECT_EQ(table.outcome, Outcome::Repaired);
    EXPECT_EQ(table.rowsBefore, 20000u);
    EXPECT_EQ(table.rowsAfter, 10000u);
    EXPECT_EQ(table.rowsLost(), 10000u);
    // Lost rows mark the pass report as a loss but not as a problem; the completion message names
    // the table, the counts and where the copy of the original files lies.
    EXPECT_TRUE(report.lostRows());
    EXPECT_FALSE(report.hasProblems());
    EXPECT_EQ(report.completionMessage(),
              "Kontrol tamamlandı.\nSatır kaybeden tablolar:\nt: 10000 satır kayboldu (20000 -> 10000); "
              "özgün dosyaların kopyası: /backup/2026-12-12_20-00-00/shop");
}

// After a stop request nothing new starts for the table, whenever the request
// comes; the table is reported as what was found and done until then.
TEST(Repair, AfterAStopRequestNoNewStatementStartsForTheTable) {
    struct Case {
        const char* label;
        const char* stopAt;  // the statement during which the stop comes, "copy" for the copy
        int occurrence;      // ... its n-th time
        std::vector<std::string> sent;
        Outcome outcome;
        const char* problem;
    };
    // The check finds real damage, and its first error row becomes the problem text.
    const FakeResult found = messages({{"error", "Found 2000 keys of 2001"}, {"error", "Corrupt"}});
    // A stop during the first check cancels it and leaves the table damaged with the error found;
    // during the copy nothing more is sent; during the repair the table is a problem carrying the
    // repair's own status; during the check after the repair, EXTENDED is skipped.
    const std::vector<Case> cases{
        {"a check that had found damage", "check table `t`", 1, {"check table `t`", "cancel"}, Outcome::Damaged,
         "Found 2000 keys of 2001 (durdurma isteğiyle onarılmadı)"},
        {"during the copy", "copy", 1, {"check table `t`", "<ask server>", "FLUSH TABLES `t`"}, Outcome::Damaged,
         "Found 2000 keys of 2001 (durdurma isteğiyle onarılmadı)"},
        {"during the repair", "repair table `t`", 1, {"check table `t`", "<ask server>", "FLUSH TABLES `t`", "repair table `t`"},
         Outcome::Problem, "onarım yapıldı, durdurma isteğiyle yeniden kontrol edilmedi (onarımın sonucu: OK)"},
        {"during the check after the repair", "check table `t`", 2,
         {"check table `t`", "<ask server>", "FLUSH TABLES `t`", "repair table `t`", "check table `t`"}, Outcome::Problem,
         "onarımdan sonra da hatalı: Corrupt (durdurma isteğiyle EXTENDED onarım yapılmadı)"},
    };
    for (const Case& c : cases) {
        Fixture f;
        // Every later check still fails, so the fourth case reaches the point where EXTENDED would
        // come next.
        f.damaged(found, kCorrupt);
        f.query.results["repair table `t`"] = kOk;
        int seen = 0;
        // Counts opens of the chosen statement and requests the stop on its n-th open, while that
        // statement is running.
        f.query.onOpen = [&](const std::string& sql) {
            if (sql == c.stopAt && ++seen == c.occurrence) f.stop.request();
        };
        // In the "copy" case, the stop is requested from inside the copy instead.
        f.backup.onCopy = [&] {
            if (std::string(c.stopAt) == "copy") f.stop.request();
        };

        const TableReport table = f.run();

        // In the first case the log also holds the cancel of the running check.
        EXPECT_EQ(f.statements(), c.sent) << c.label;
        EXPECT_EQ(table.outcome, c.outcome) << c.label;
        EXPECT_EQ(table.problem, c.problem) << c.label;
    }
}

TEST(Repair, ACheckOnlyPassReportsAMissingIndexAsDamage) {
    Fixture f;
    f.options.checkOnly = true;
    f.damaged(kIndexMissing);

    const TableReport table = f.run();

    // A check-only pass sends nothing after the check: no question to the server, no copy, no
    // repair.
    EXPECT_THAT(f.statements(), ElementsAre("check table `t`"));
    // Even a missing index, which a repair would treat specially, is reported simply as damage.
    EXPECT_EQ(table.outcome, Outcome::Damaged);
}

// The verdict on a repair's rows from its messages and the copy.
TEST(RowLossVerdict, TellsACorrectedCounterFromLossAndSaysWhenItCannotTell) {
    const ResultRow skipped{"info", "Wrong bytesec:  68- 32-130 at      20000; Skipped"};
    const auto changed = [](const char* from, const char* to) {
        return ResultRow{"warning", std::string("Number of rows changed from ") + from + " to " + to};
    };
    // Going by the header test below, the header's three numbers are records, deleted and data
    // file length; the second value is the size of the copied data file. In whole, the header
    // counts 5 rows in 80 bytes and the copy's file has 80 bytes; in shortData it has 40.
    const CopiedFiles whole{IndexHeaderState{5, 0, 80}, 80};
    const CopiedFiles shortData{IndexHeaderState{5, 0, 80}, 40};
    // No readable header, as when the index file is gone.
    const CopiedFiles noIndex{std::nullopt, 400000};
    const CopiedFiles threeParts{IndexHeaderState{12, 0, 220}, 120, 3, {"t#P#p1.MYD 0 bayt, dizin başlığı 100 bayt kaydetmiş"}};
    const CopiedFiles wholeParts{IndexHeaderState{12, 0, 220}, 220, 3, {}};
    struct Case {
        const char* label;
        const char* repair;  // the statement
        std::vector<ResultRow> rows;
        std::optional<CopiedFiles> copy;
        RowLoss loss;
        // before and after stay empty where no count can be told.
        std::optional<std::uint64_t> before, after;
        std::uint64_t lost;
        std::vector<ResultRow> check = {{"error", "Corrupt"}};  // what the check before the repair said
    };
    // Partition sums: changes 5→0 and 3→2 against a header total of 12 give before 12 and after 12
    // − 6 = 6, so 6 are lost; without a copy only the changed partitions count, giving 8 → 2.
    // USE_FRM starts its count from 0, so before comes from a header when one was read and stays
    // unknown otherwise.
    const std::vector<Case> cases{
        {"counter one too high, data file whole", "repair table `t`", {changed("5", "4")}, whole,
         RowLoss::CounterCorrected, 5, 4, 0},
        {"counter high, data file whole, but a repair failed on the files before the copy", "repair table `t`",
         {changed("5", "4")}, whole, RowLoss::Unknown, 5, 4, 0,
         {{"warning", "Table is marked as crashed and last repair failed"},
          {"error", "Found 4 keys of 5"},
          {"error", "Corrupt"}}},
        {"data file shorter than recorded", "repair table `t`", {changed("5", "4")}, shortData, RowLoss::Lost, 5, 4, 1},
        {"records skipped", "repair table `t`", {skipped, changed("5", "3")}, whole, RowLoss::Lost, 5, 3, 2},
        {"no copy to compare", "repair table `t`", {changed("5", "4")}, std::nullopt, RowLoss::Unknown, 5, 4, 0},
        {"no copy, the index held the rows found", "repair table `t`", {changed("5", "4")}, std::nullopt,
         RowLoss::CounterCorrected, 5, 4, 0, {{"error", "Found 4 keys of 5"}, {"error", "Corrupt"}}},
        {"no copy, the check saw the data file short", "repair table `t`", {changed("5", "4")}, std::nullopt,
         RowLoss::Lost, 5, 4, 1, {{"error", "Size of datafile is:  40  Should be: 80"}, {"error", "Corrupt"}}},
        {"USE_FRM that skipped records", "repair table `t` USE_FRM", {skipped, changed("0", "1990")}, noIndex,
         RowLoss::Unknown, std::nullopt, 1990, 0},
        {"USE_FRM that skipped nothing", "repair table `t` USE_FRM", {changed("0", "2000")}, noIndex,
         RowLoss::IndexRebuilt, std::nullopt, 2000, 0},
        {"USE_FRM that found every row the header counted", "repair table `t` USE_FRM", {changed("0", "5")}, whole,
         RowLoss::IndexRebuilt, 5, 5, 0},
        {"USE_FRM over a readable header", "repair table `t` USE_FRM", {changed("0", "3")}, shortData, RowLoss::Lost, 5,
         3, 2},
        {"skipped records, count unchanged", "repair table `t`", {skipped}, whole, RowLoss::Unknown, std::nullopt,
         std::nullopt, 0},
        {"more rows than counted", "repair table `t`", {changed("3", "5")}, whole, RowLoss::Appeared, 3, 5, 0},
        {"more rows than counted, a half-written record dropped", "repair table `t`", {skipped, changed("3", "5")},
         whole, RowLoss::Appeared, 3, 5, 0},
        {"more rows than counted, the data file short", "repair table `t`", {changed("3", "5")}, shortData,
         RowLoss::Unknown, 3, 5, 0},
        // A partitioned table prints a line per partition whose count changed;
        // the table's counts are the sums over all of its partitions.
        {"one partition emptied, another's counter raised", "repair table `t`", {changed("5", "0"), changed("3", "2")},
         threeParts, RowLoss::Lost, 12, 6, 6, {{"error", "Size of datafile is:  0  Should be: 100"}, {"error", "Corrupt"}}},
        {"a partition's data file short in the copy", "repair table `t`", {changed("5", "4")}, threeParts,
         RowLoss::Lost, 12, 11, 1},
        {"partitions' counters corrected", "repair table `t`", {changed("5", "4"), changed("3", "2")}, wholeParts,
         RowLoss::CounterCorrected, 12, 10, 0},
        {"partitions without a copy: only those that changed", "repair table `t`",
         {changed("5", "0"), changed("3", "2")}, std::nullopt, RowLoss::Lost, 8, 2, 6,
         {{"error", "Size of datafile is:  0  Should be: 100"}, {"error", "Corrupt"}}},
        {"misplaced rows moved, no count changed", "repair table `t`", {{"warning", "Moved 5 misplaced rows"}},
         wholeParts, RowLoss::None, std::nullopt, std::nullopt, 0},
        {"USE_FRM over a short data file, counts unknown", "repair table `t` USE_FRM", {changed("0", "3")}, noIndex,
         RowLoss::Lost, std::nullopt, 3, 0, {{"error", "Size of datafile is:  40  Should be: 80"}, {"error", "Corrupt"}}},
    };
    // Each case runs on a fresh report holding only the check before the repair and the repair
    // itself.
    for (const Case& c : cases) {
        TableReport table;
        table.statements = {{"check", "check table `t`", c.check, ""}, {"repair", c.repair, c.rows, ""}};
        judgeRowLoss(table, c.copy);
        // Compared by name, so a failure prints readable verdicts along with the evidence.
        EXPECT_EQ(rowLossName(table.rowLoss), std::string(rowLossName(c.loss))) << c.label << ": " << table.rowLossEvidence;
        EXPECT_EQ(table.rowsBefore, c.before) << c.label;
        EXPECT_EQ(table.rowsAfter, c.after) << c.label;
        // Going by the cases, rowsLost is the drop from before to after only under a Lost verdict
        // with both counts known, so 5 → 4 loses 1 with a short data file but 0 when the counter
        // was corrected or the verdict is unknown.
        EXPECT_EQ(table.rowsLost(), c.lost) << c.label;
        // Evidence is given for every verdict except None.
        EXPECT_EQ(table.rowLossEvidence.empty(), c.loss == RowLoss::None) << c.label;
    }
}

TEST(RowLossVerdict, RowsThatAppearedAreToldWithTheirCountsAndTheDroppedRecordNamed) {
    TableReport table;
    table.outcome = Outcome::Repaired;
    table.statements = {{"check", "check table `t`", {{"error", "Corrupt"}}, ""},
                        {"repair", "repair table `t`",
                         {{"info", "Wrong bytesec: 0-0-0 at 2440320; Skipped"},
                          {"warning", "Number of rows changed from 6000 to 40693"}},
                         ""}};
    // The header counts 6000 rows, while the repair found 40693 and skipped one half-written
    // record.
    judgeRowLoss(table, CopiedFiles{IndexHeaderState{6000, 0, 360000}, 2440380});
    EXPECT_EQ(rowLossText(table), "satır sayısı 6000'den 40693'e çıktı: yarıda kalan bir kaydın satırları tabloya "
                                  "girdi; atılan yarım kayıt: Wrong bytesec: 0-0-0 at 2440320; Skipped");
    // Rows that appeared count as 0 lost, and the pass summary stays the plain success message.
    EXPECT_EQ(table.rowsLost(), 0u);

    // A check pass report for database shop, holding just this table.
    PassReport report{Operation::Check, "shop", {}};
    report.add(table);
    EXPECT_FALSE(report.lostRows()) << "rows that appeared are no loss";
    EXPECT_EQ(report.completionMessage(), "Kontrol Başarılı.");
}

TEST(RowLossVerdict, OnlyAMyIsamOrAriaHeaderIsRead) {
    // Empty input and a buffer of one repeated byte are both rejected.
    EXPECT_EQ(parseIndexHeader(""), std::nullopt);
    EXPECT_EQ(parseIndexHeader(std::string(200, '\xfe')), std::nullopt);
    std::string myisam(200, '\0');
    myisam[0] = myisam[1] = '\xfe';
    myisam[2] = '\x07';
    myisam[9] = '\xb0';  // the state's length
    myisam[35] = 7;       // records
    myisam[43] = 1;       // deleted
    myisam[74] = 1;       // data file length: 256
    EXPECT_EQ(parseIndexHeader(myisam), (IndexHeaderState{7, 1, 256}));
    // A shortened buffer is rejected as a whole rather than yielding part of the state.
    EXPECT_EQ(parseIndexHeader(myisam.substr(0, 70)), std::nullopt) << "cut before the data file's length";
}

// The copy's folder may be one another user can write: a FIFO or a link in
// place of a file is never opened.
TEST(RowLossVerdict, TheCopyIsReadWithoutFollowingLinksOrWaitingOnAFifo) {
    namespace fs = std::filesystem;
    // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array; it creates a
    // fresh folder.
    char pattern[] = "/tmp/zrk-rowloss-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    std::string header(200, '\0');
    header[0] = header[1] = '\xfe';
    header[2] = '\x07';
    header[9] = '\xb0';
    header[35] = 4;
    header[75] = 80;
    // A header and an 80-byte data file, both regular files.
    std::ofstream(folder / "t.MYI", std::ios::binary) << header;
    std::ofstream(folder / "t.MYD", std::ios::binary) << std::string(80, 'r');
    const CopiedFiles files = readCopiedFiles(folder.string(), "t");
    // Regular files are read: the header's counts and the data file's size.
    EXPECT_EQ(files.index, (IndexHeaderState{4, 0, 80}));
    EXPECT_EQ(files.dataFileSize, 80u);

    // A FIFO in place of f's index: opening it for reading would wait for a writer, so it must be
    // left unopened.
    ASSERT_EQ(::mkfifo((folder / "f.MYI").c_str(), 0600), 0);
    // A link to a valid data file: it still must not be followed.
    fs::create_symlink(folder / "t.MYD", folder / "f.MYD");
    const CopiedFiles planted = readCopiedFiles(folder.string(), "f");
    EXPECT_EQ(planted.index, std::nullopt);
    EXPECT_EQ(planted.dataFileSize, std::nullopt);
    fs::remove_all(folder);
}

TEST(RepairRows, IndexFileMissingOnlyForErrorsNamingTheIndexFile) {
    struct Case {
        ResultRow row;
        bool missing;
        bool unreadable;
    };
    // As the cases show, missing means an Error-type row naming the .MYI or .MAI file with a
    // can't-find or permission error; a checksum error, a corrupt-index message, a missing data
    // file, the same text as a warning, or a missing table all give false.
    const Case cases[] = {
        {{"Error", "Can't find file: './shop/t.MYI' (errno: 2 \"No such file or directory\")"}, true, true},
        {{"Error", "Can't find file: './shop/t.MAI' (errno: 2 \"No such file or directory\")"}, true, true},
        {{"Error", "Got error '13 \"Permission denied\"' for './shop/t.MAI'"}, true, true},
        {{"Error", "Got error '176 \"Read page with wrong checksum\"' for './shop/t.MAI'"}, false, false},
        {{"Error", "Index for table './shop/t.MYI' is corrupt; try to repair it"}, false, false},
        {{"Error", "Can't find file: './shop/t.MYD' (errno: 2 \"No such file or directory\")"}, false, false},
        {{"Error", "Incorrect file format 't'"}, false, true},
        {{"warning", "Can't find file: './shop/t.MYI' (errno: 2)"}, false, false},
        {{"Error", "Table 'shop.t' doesn't exist"}, false, false},
    };
    for (const Case& c : cases) {
        // Unreadable covers every missing case and, in addition, the incorrect file format error.
        EXPECT_EQ(indexFileMissing(c.row), c.missing) << c.row.text;
        EXPECT_EQ(indexFileUnreadable(c.row), c.unreadable) << c.row.text;
    }
}

TEST(RepairRows, RowsChangedReadsBothCounts) {
    // Both counts are read from the warning's text.
    const auto count = rowsChanged({"warning", "Number of rows changed from 20000 to 9999"});
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(count->before, 20000u);
    EXPECT_EQ(count->after, 9999u);
    // Any other row gives no count.
    EXPECT_FALSE(rowsChanged({"status", "OK"}).has_value());
}

}  // namespace
}  // namespace zrk::test
