// The built zrktamir-cli against the tests' MariaDB server, run as a child
// process without a terminal, as cron would run it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/system.h"
#include "settings/ini_file.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/platform_traits.h"

namespace zrk::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Runs the built command-line program as a child process against the test server and checks its
// exit code, standard output, standard error and the files it leaves behind. Tests create tables
// through the fixture's db(), damage some with corruptRowCount, call cli() with an argument list
// and read the returned ChildResult, with JSON output read through parsed(). Parameterized suites
// share the same fixture: CliFailure for runs that must exit 2 without leaking a password,
// CliRefusal for runs that must do nothing without --yes, and CliPasses for which passes optimize
// and analyze run. kWrongPassword is written as the stored password so both output streams can be
// searched for it.
constexpr const char* kWrongPassword = "yanlis-Parola-42";

// One run with --no-backup covers several engines: two damaged tables (MyISAM and Aria) must be
// repaired, while a healthy MyISAM table and an InnoDB table only get a check.
TEST_F(CliEndToEnd, DamagedTablesAreRepairedAndACorrectedRowCounterIsNoLoss) {
    db().createTable("sağlam", "MyISAM");
    db().createTable("bozuk", "MyISAM");
    db().createTable("aria bozuk", "Aria");
    db().exec("CREATE TABLE inno (id INT PRIMARY KEY) ENGINE=InnoDB");
    db().corruptRowCount("bozuk", "MyISAM");
    db().corruptRowCount("aria bozuk", "Aria");
    // Guards the premise: if the damage did not make CHECK fail, the repair assertions below would
    // prove nothing.
    ASSERT_FALSE(db().checkIsOk("bozuk"));

    const ChildResult result = cli({"--no-backup", "check", "--yes"});

    // The damage raised each row counter by one, so each repair reports one row fewer; the check
    // found as many keys as rows: only the counter was wrong.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string name = db().name();
    // The parenthesized list is the statement sequence per table, so a damaged table goes check,
    // repair, check and a healthy one only check.
    EXPECT_THAT(result.out, HasSubstr("[repaired] " + name + ".bozuk (check, repair, check)\n"));
    EXPECT_THAT(result.out, HasSubstr("[repaired] " + name + ".aria bozuk (check, repair, check)\n"));
    EXPECT_THAT(result.out, HasSubstr("[ok] " + name + ".sağlam (check)\n"));
    EXPECT_THAT(result.out, HasSubstr("[ok] " + name + ".inno (check)\n"));
    EXPECT_THAT(result.out, HasSubstr("    repair: status: OK\n"));
    // Both lines must be adjacent, the reason no copy was taken before the counter line; 11 -> 10
    // is the damaged counter against the repaired count.
    EXPECT_THAT(result.out, HasSubstr("    yedek alınmadı: yedek klasörü verilmedi\n"
                                      "    satır sayacı düzeltildi (11 -> 10), veri kaybı yok\n"));
    EXPECT_THAT(result.out, HasSubstr("\nKontrol Başarılı.\n"));
    // The closing line lists the tables repaired without a copy, and the expected order is "aria
    // bozuk" then "bozuk", the reverse of creation order.
    EXPECT_THAT(result.out, ::testing::EndsWith("\nKopyası alınmadan onarılan tablolar: " + name + ".aria bozuk, " +
                                                name + ".bozuk\n"));
    EXPECT_EQ(result.err, "") << "no progress line without a terminal";
    // The server itself must agree both tables are healthy afterwards, not only the program's
    // report.
    EXPECT_TRUE(db().checkIsOk("bozuk"));
    EXPECT_TRUE(db().checkIsOk("aria bozuk"));
}

// Skipped on Windows with the fixture's reason; otherwise the program gets the server's real data
// folder, so it can copy the table files before repairing.
TEST_F(CliEndToEnd, WithABackupFolderTheFilesAreCopiedFromTheServersOwnDataFolderFirst) {
    if (test::kWindows) GTEST_SKIP() << test::kNoServerProofOnWindows;
    db().createTable("bozuk", "MyISAM");
    db().corruptRowCount("bozuk", "MyISAM");
    const std::filesystem::path tableFiles = testServer()->dataDir / db().name();
    // The damaged index is read before the run so the copy can be compared with the state the
    // repair started from.
    std::ifstream damagedIndex(tableFiles / "bozuk.MYI", std::ios::binary);
    const std::string damaged{std::istreambuf_iterator<char>(damagedIndex), std::istreambuf_iterator<char>()};
    const std::filesystem::path backups = std::filesystem::path(files().settings()).parent_path() / "yedek";

    const ChildResult result = cli({"--data-dir", testServer()->dataDir.string(), "--backup-dir", backups.string(),
                                    "check", "--yes", "--format", "json"});

    EXPECT_EQ(result.exitCode, 0) << result.err;
    const Json table = parsed(result)["passes"][0]["tables"][0];
    EXPECT_EQ(table["outcome"], "repaired");
    // rows_before is the damaged counter and rows_after the count after repair; a drop of one row
    // is classified below as counter_corrected, with rows_lost null.
    EXPECT_EQ(table["rows_before"], 11);
    EXPECT_EQ(table["rows_after"], 10);
    // The copy's index header recorded as many data bytes as its data file holds.
    EXPECT_EQ(table["row_loss"], "counter_corrected");
    EXPECT_EQ(table["rows_lost"], nullptr);
    // The evidence text must cite the 11 rows recorded in the copy's index header.
    EXPECT_THAT(table["row_loss_evidence"].get<std::string>(), HasSubstr("kopyadaki dizin başlığı 11 satır"));
    EXPECT_EQ(table["no_backup"], nullptr);
    ASSERT_TRUE(table["backup"].is_string()) << table.dump();
    const std::filesystem::path copy = table["backup"].get<std::string>();
    // The copy sits two levels under the backup folder, so its grandparent must be the folder
    // passed with --backup-dir.
    EXPECT_EQ(copy.parent_path().parent_path(), backups);
    std::ifstream copiedIndex(copy / "bozuk.MYI", std::ios::binary);
    const std::string copied{std::istreambuf_iterator<char>(copiedIndex), std::istreambuf_iterator<char>()};
    // The copied index must match the damaged one apart from whatever differencesBesideIndexState
    // excludes.
    EXPECT_THAT(differencesBesideIndexState(copied, damaged, true), ::testing::IsEmpty());
    // The data and definition files must be copied as well, not only the index.
    EXPECT_TRUE(std::filesystem::exists(copy / "bozuk.MYD"));
    EXPECT_TRUE(std::filesystem::exists(copy / "bozuk.frm"));
}

// The copy a check took, put back from the command line: the table's data file
// as copied, the repaired one kept beside it; a second table of the database untouched.
TEST_F(CliEndToEnd, RestorePutsACopyBackAndSaysWhatItDid) {
    // diger is created but never damaged; it is the second table of the database that must stay
    // intact after the restore.
    db().createTable("bozuk", "MyISAM");
    db().createTable("diger", "MyISAM");
    db().corruptRowCount("bozuk", "MyISAM");
    const std::filesystem::path tableFiles = testServer()->dataDir / db().name();
    const std::filesystem::path backups = std::filesystem::path(files().settings()).parent_path() / "yedek";
    // This first check takes the copy that restore will use, hence ASSERT: without exit 0 there is
    // no copy path to read below.
    const ChildResult check = cli({"--data-dir", testServer()->dataDir.string(), "--backup-dir", backups.string(),
                                   "check", "--yes", "--format", "json"});
    ASSERT_EQ(check.exitCode, 0) << check.err;
    // The backup path is taken from the first table entry of the first pass, which the test
    // expects to be bozuk.
    const std::filesystem::path copy = parsed(check)["passes"][0]["tables"][0]["backup"].get<std::string>();
    const auto bytesOf = [](const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    };
    // The repaired data file is captured now so the later search can prove the restore set exactly
    // this content aside.
    const std::string repaired = bytesOf(tableFiles / "bozuk.MYD");

    // Restoring a table the copy does not hold must be refused with exit 2 and an error listing
    // what the copy does hold, here only bozuk.
    const ChildResult refused = cli({"restore", copy.string(), "--table", "yok", "--yes"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_THAT(refused.err, HasSubstr("kopyada \"yok\" tablosu yok; kopyadakiler: bozuk"));

    const ChildResult result = cli({"restore", copy.string(), "--table", "bozuk", "--yes"});

    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, StartsWith("geri kondu: " + db().name() + ".bozuk (kopya: "));
    // The reported path is canonical, so the expectation canonicalizes the table folder too; a
    // symlinked temporary folder would otherwise not match.
    EXPECT_THAT(result.out, HasSubstr("    dosya: " + (std::filesystem::canonical(tableFiles) / "bozuk.MYD").string() + "\n"));
    EXPECT_THAT(result.out, HasSubstr("    yerine konan dosya kenarda: "));
    // After the restore the live data file must be byte for byte the copied one.
    EXPECT_TRUE(bytesOf(tableFiles / "bozuk.MYD") == bytesOf(copy / "bozuk.MYD"));
    bool keptAside = false;
    // The set-aside file is found by its bozuk.MYD- prefix; keptAside keeps the result for the
    // last matching entry, so a single such file is expected.
    for (const auto& entry : std::filesystem::directory_iterator(tableFiles))
        if (entry.path().filename().string().starts_with("bozuk.MYD-")) keptAside = bytesOf(entry.path()) == repaired;
    EXPECT_TRUE(keptAside) << "the repaired data file stays beside the table";
    // The untouched table must still pass CHECK after the restore.
    EXPECT_TRUE(db().checkIsOk("diger"));
}

// Checks precedence for the backup folder: the settings file's YEDEK_YOLU applies unless
// --backup-dir names another folder or --no-backup turns copying off.
TEST_F(CliEndToEnd, TheSettingsFilesBackupFolderGetsTheCopyUnlessAnotherOrNoneIsGiven) {
    if (test::kWindows) GTEST_SKIP() << test::kNoServerProofOnWindows;
    const std::filesystem::path folder = std::filesystem::path(files().settings()).parent_path();
    settings::IniFile stored(files().settings());
    // DB_YOLU is set to the server's data folder so copies can be taken in every case without
    // passing --data-dir.
    stored.writeString("SECURITY", "DB_YOLU", testServer()->dataDir.string());
    stored.writeString("SECURITY", "YEDEK_YOLU", (folder / "ayarlardaki yedek").string());
    struct Case {
        std::vector<std::string> options;
        std::optional<std::filesystem::path> backups;
    };
    // An empty backups optional marks the case where no copy is expected.
    const Case cases[] = {
        {{}, folder / "ayarlardaki yedek"},
        {{"--backup-dir", (folder / "verilen").string()}, folder / "verilen"},
        {{"--no-backup"}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Each iteration is labelled by its first option, or by the settings key when no option is
        // given, so a failure names its case.
        SCOPED_TRACE(c.options.empty() ? "YEDEK_YOLU" : c.options.front());
        // The table is dropped, recreated and damaged again each round, because the previous round
        // repaired it and a healthy table would not be repaired.
        db().exec("DROP TABLE IF EXISTS bozuk");
        db().createTable("bozuk", "MyISAM");
        db().corruptRowCount("bozuk", "MyISAM");
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"check", "--yes", "--format", "json"});

        const ChildResult result = cli(arguments);

        const Json table = parsed(result)["passes"][0]["tables"][0];
        EXPECT_EQ(table["outcome"], "repaired") << result.err;
        if (c.backups) {
            ASSERT_TRUE(table["backup"].is_string()) << table.dump();
            const std::filesystem::path copy = table["backup"].get<std::string>();
            EXPECT_EQ(copy.parent_path().parent_path(), *c.backups);
            EXPECT_TRUE(std::filesystem::exists(copy / "bozuk.MYD"));
        } else {
            // With --no-backup the table is still repaired, and no_backup carries the reason text
            // in place of a backup path.
            EXPECT_EQ(table["no_backup"], "yedek klasörü verilmedi");
        }
    }
}

// The summary format prints only tables needing attention, the repaired one to stdout and the
// problem one to stderr, plus a tally line, while --report-file receives the whole JSON document.
TEST_F(CliEndToEnd, TheSummaryHasALinePerTableNeedingAttentionAndTheReportFileTheWholeDocument) {
    db().createTable("sağlam", "MyISAM");
    db().createTable("bozuk", "MyISAM");
    db().corruptRowCount("bozuk", "MyISAM");
    // A view over a dropped table yields a problem, which makes the exit code 1 even though the
    // repair succeeded.
    createBrokenView("v");
    const std::filesystem::path report = std::filesystem::path(files().settings()).parent_path() / "son.json";

    const ChildResult result =
        cli({"--no-backup", "--report-file", report.string(), "check", "--yes", "--format", "summary"});

    EXPECT_EQ(result.exitCode, 1) << result.err;
    const std::string name = db().name();
    // The tally counts 3 tables, sağlam ok, bozuk repaired and v problem, and ends with the exit
    // code 1.
    EXPECT_EQ(result.out, "[repaired] " + name + ".bozuk: yedek alınmadı: yedek klasörü verilmedi; satır sayacı "
                          "düzeltildi (11 -> 10), veri kaybı yok\nözet: check, " + name +
                          ", 3 tablo: ok 1, repaired 1, problem 1, damaged 0, not_checked 0; çıkış 1\n");
    EXPECT_THAT(result.err, StartsWith("[problem] " + name + ".v: "));
    // Exactly one newline in stderr means the problem line is the only thing written there.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    std::ifstream in(report);
    const Json document = Json::parse(in);
    // Unlike the summary output, the report file lists all three tables, healthy ones included.
    EXPECT_EQ(document["passes"][0]["tables"].size(), 3u) << "healthy tables too";
    EXPECT_EQ(document["passes"][0]["summary"]["problems"], 1);
    // Where POSIX modes apply, the report must be readable and writable by its owner alone (mode
    // 0600); othersMayRead is checked on every platform.
    if (test::kPosixModes) {
        EXPECT_EQ(std::filesystem::status(report).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    EXPECT_EQ(platform::othersMayRead(report), false);
}

// Stands in for a remote server by pointing --data-dir at an empty local folder that is not where
// the server keeps its files.
TEST_F(CliEndToEnd, WithABackupFolderATableWhoseFilesCannotBeReachedIsNotRepaired) {
    if (test::kWindows) GTEST_SKIP() << test::kNoServerProofOnWindows;
    db().createTable("bozuk", "MyISAM");
    db().corruptRowCount("bozuk", "MyISAM");
    const std::filesystem::path elsewhere = std::filesystem::path(files().settings()).parent_path() / "baska-veri";
    std::filesystem::create_directories(elsewhere);

    // As for a server on another machine: the local folder is not the server's data folder.
    const ChildResult result = cli({"--data-dir", elsewhere.string(), "--backup-dir",
                                    (elsewhere.parent_path() / "yedek").string(), "check", "--yes", "--format", "json"});

    // Exit 1 rather than 2: the run completes but reports the table as a problem.
    EXPECT_EQ(result.exitCode, 1) << result.err;
    const Json table = parsed(result)["passes"][0]["tables"][0];
    EXPECT_EQ(table["outcome"], "problem");
    // The problem text must name both folders and say they have to be the same.
    EXPECT_THAT(table["problem"].get<std::string>(), StartsWith("yedek alınamadı, onarılmadı: sunucunun veri klasörü ("));
    EXPECT_THAT(table["problem"].get<std::string>(), HasSubstr(") verilen veri klasörü (" + elsewhere.string() +
                                                               ") değil; ikisi aynı klasör olmalı"));
    // The backup folder must not even be created when no copy was possible.
    EXPECT_FALSE(std::filesystem::exists(elsewhere.parent_path() / "yedek")) << "nothing copied, no folder made";
    // Only the initial check may be recorded, because repair is withheld when the copy fails.
    ASSERT_EQ(table["statements"].size(), 1u) << "no REPAIR without the copy";
    // The table stays damaged on the server, confirming that no repair ran.
    EXPECT_FALSE(db().checkIsOk("bozuk"));
}

// Checks the JSON layout: top-level operation and database, one pass, one entry per table in
// order, and a summary counting the view as a problem.
TEST_F(CliEndToEnd, AViewOverADroppedTableIsAProblemInTheJsonAndExitsOne) {
    db().createTable("t", "MyISAM");
    createBrokenView("v");

    const ChildResult result = cli({"check", "--yes", "--format", "json"});

    EXPECT_EQ(result.exitCode, 1) << result.err;
    const Json json = parsed(result);
    EXPECT_EQ(json["operation"], "check");
    EXPECT_EQ(json["database"], db().name());
    ASSERT_EQ(json["passes"].size(), 1u);
    const Json& pass = json["passes"][0];
    EXPECT_EQ(pass["operation"], "check");
    ASSERT_EQ(pass["tables"].size(), 2u);
    EXPECT_EQ(pass["tables"][0]["name"], "t");
    EXPECT_EQ(pass["tables"][0]["outcome"], "ok");
    const Json& view = pass["tables"][1];
    EXPECT_EQ(view["name"], "v");
    EXPECT_EQ(view["outcome"], "problem");
    EXPECT_TRUE(view["problem"].is_string());
    EXPECT_NE(view["problem"], "");
    // The CHECK statement is recorded for the view even though it failed.
    EXPECT_EQ(view["statements"][0]["statement"], "check table `v`");
    EXPECT_EQ(pass["summary"]["problems"], 1);
    EXPECT_EQ(pass["summary"]["ok"], 1);
    EXPECT_THAT(pass["summary"]["message"].get<std::string>(),
                StartsWith("Kontrol tamamlandı; sorunlu tablolar:\nv: "));
}

// The connection test prints one fixed line to stdout and nothing to stderr.
TEST_F(CliEndToEnd, TheConnectionTestSaysBaglantiBasarili) {
    const ChildResult result = cli({"test"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Bağlantı Başarılı\n");
    EXPECT_EQ(result.err, "");
}

// One CliFailure row: label names the case, arguments go to cli, wrongPassword first replaces the
// stored password with kWrongPassword, and stderrText must appear in stderr.
struct FailureCase {
    const char* label;
    std::vector<std::string> arguments;
    bool wrongPassword;
    const char* stderrText;
};

// Prints only the label, so gtest reports the case by name instead of dumping the struct's bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.label; }

class CliFailure : public CliEndToEnd, public ::testing::WithParamInterface<FailureCase> {};

// Every failure must exit 2, show the expected message, leak neither the wrong nor the real
// password in either stream, and print no "terminate" text of the kind an uncaught exception
// produces.
TEST_P(CliFailure, ExitsTwoWithTheDialogsTextAndNeverThePassword) {
    const FailureCase& c = GetParam();
    db().createTable("t", "MyISAM");
    // Only the password changes, so the refusal comes from the server's authentication and not
    // from an unreachable host.
    if (c.wrongPassword) files().writePassword(kWrongPassword);

    const ChildResult result = cli(c.arguments);

    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(result.err, HasSubstr(c.stderrText));
    for (const std::string& secret : {std::string(kWrongPassword), testServer()->password}) {
        EXPECT_THAT(result.out, Not(HasSubstr(secret)));
        EXPECT_THAT(result.err, Not(HasSubstr(secret)));
    }
    EXPECT_THAT(result.err, Not(HasSubstr("terminate")));
}

// Cases cover a wrong password for test, check and parallel optimize, unknown driver names, and a
// missing database; the JSON analyze case matches only the driver message. Each instance is named
// by its label.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliFailure,
    ::testing::Values(
        FailureCase{"TestWrongPassword", {"test"}, true, "Bağlantı Hatası !!!\nSQL Error: Access denied for user"},
        FailureCase{"JsonTestWrongPassword", {"test", "--format", "json"}, true,
                    "Bağlantı Hatası !!!\nSQL Error: Access denied for user"},
        FailureCase{"CheckWrongPassword", {"check", "--yes"}, true, "Bağlantı Hatası !!!\nSQL Error: Access denied for user"},
        FailureCase{"ParallelWrongPassword", {"optimize", "--yes", "--jobs", "2"}, true,
                    "Bağlantı Hatası !!!\nSQL Error: Access denied for user"},
        FailureCase{"TestUnknownProtocol", {"test", "--protocol", "mysql-4.0"}, false,
                    "Bağlantı Hatası !!!\nRequested database driver was not found"},
        FailureCase{"CheckUnknownProtocol", {"check", "--yes", "--protocol", "MYSQL-5"}, false,
                    "Bağlantı Hatası !!!\nRequested database driver was not found"},
        FailureCase{"JsonUnknownProtocol", {"analyze", "--yes", "--format", "json", "--protocol", "postgresql-7.4"},
                    false, "Requested database driver was not found"},
        FailureCase{"UnknownDatabase", {"check", "--yes", "--database", "zrk_there_is_no_such_db"}, false,
                    "Bağlantı Hatası !!!\nSQL Error: Unknown database"}),
    [](const auto& testCase) { return std::string(testCase.param.label); });

// Even when the connection fails, JSON output must still be one parsable document carrying the
// operation and the error text.
TEST_F(CliEndToEnd, AFailedRunInJsonStillPrintsOneDocumentNamingTheError) {
    const ChildResult result = cli({"check", "--yes", "--format", "json", "--protocol", "mysql-3.23"});
    EXPECT_EQ(result.exitCode, 2);
    const Json json = parsed(result);
    EXPECT_EQ(json["operation"], "check");
    EXPECT_EQ(json["error"], "Requested database driver was not found");
}

// Compares a serial run with a two-job run over the same damage; the report must not depend on the
// number of jobs.
TEST_F(CliEndToEnd, TwoJobsGiveTheSameReportAsOne) {
    // i % 3 == 2 picks Aria, so tablo 2, 5 and 8 are Aria; for example i = 5 gives 2, matching the
    // Aria damage done to tablo 5 below.
    for (int i = 0; i < 9; ++i) db().createTable("tablo " + std::to_string(i), i % 3 == 2 ? "Aria" : "MyISAM");
    db().exec("CREATE TABLE inno (id INT PRIMARY KEY) ENGINE=InnoDB");
    createBrokenView("görünüm");
    // The same three tables are damaged before each run, because the first run repairs them.
    const auto damage = [this] {
        db().corruptRowCount("tablo 1", "MyISAM");
        db().corruptRowCount("tablo 5", "Aria");
        db().corruptRowCount("tablo 6", "MyISAM");
    };

    damage();
    const ChildResult one = cli({"--no-backup", "check", "--yes", "--format", "json"});
    damage();
    const ChildResult two = cli({"--no-backup", "check", "--yes", "--format", "json", "--jobs", "2"});

    EXPECT_EQ(one.exitCode, 1) << one.err;
    EXPECT_EQ(two.exitCode, 1) << two.err;
    const Json first = parsed(one);
    // Three repairs prove the damage took effect, so the comparison below is not between two empty
    // results.
    EXPECT_EQ(first["passes"][0]["summary"]["repaired"], 3) << "the fixture must damage three tables";
    // Whole passes must be equal, so parallel work may change neither the order nor the content of
    // the report.
    EXPECT_EQ(first["passes"], parsed(two)["passes"]);
}

// Each parameter is a complete argument list that lacks --yes.
class CliRefusal : public CliEndToEnd, public ::testing::WithParamInterface<std::vector<std::string>> {};

// With no terminal to ask and no --yes, the program must exit 2, mention --yes, print nothing to
// stdout and leave the damaged table unrepaired.
TEST_P(CliRefusal, WithoutATerminalAndWithoutYesNothingRuns) {
    db().createTable("bozuk", "MyISAM");
    db().corruptRowCount("bozuk", "MyISAM");

    const ChildResult result = cli(GetParam());

    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(result.err, HasSubstr("--yes"));
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(db().checkIsOk("bozuk")) << "nothing may have been repaired";
}

INSTANTIATE_TEST_SUITE_P(Commands, CliRefusal,
                         ::testing::Values(std::vector<std::string>{"check"},
                                           std::vector<std::string>{"check", "--jobs", "2"},
                                           std::vector<std::string>{"optimize", "--no-analyze"},
                                           std::vector<std::string>{"analyze"}));

// One CliPasses row: arguments to which --yes and JSON format are appended, the expected pass
// operations in order, and one statement the first pass must contain.
struct PassesCase {
    const char* label;
    std::vector<std::string> arguments;
    std::vector<std::string> passes;
    const char* firstStatement;
};

void PrintTo(const PassesCase& c, std::ostream* os) { *os << c.label; }

class CliPasses : public CliEndToEnd, public ::testing::WithParamInterface<PassesCase> {};

TEST_P(CliPasses, RunsThePassesTheAnswersAllow) {
    const PassesCase& c = GetParam();
    db().createTable("t", "MyISAM");
    // A MEMORY table sits beside t, and every case is still expected to exit 0.
    db().exec("CREATE TABLE hafıza (id INT) ENGINE=MEMORY");

    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--yes", "--format", "json"});
    const ChildResult result = cli(arguments);

    EXPECT_EQ(result.exitCode, 0) << result.err << result.out;
    const Json json = parsed(result);
    std::vector<std::string> ran;
    // Pass operations are collected in order; the optimize command, for example, is expected to
    // yield optimize then analyze unless --no-analyze is given.
    for (const Json& pass : json["passes"]) ran.push_back(pass["operation"]);
    EXPECT_EQ(ran, c.passes);
    ASSERT_FALSE(json["passes"].empty());
    std::vector<std::string> statements;
    // Only each table's first statement in the first pass is gathered, and the expected one must
    // be among them, written with the letter case the program uses.
    for (const Json& table : json["passes"][0]["tables"]) statements.push_back(table["statements"][0]["statement"]);
    EXPECT_THAT(statements, ::testing::Contains(c.firstStatement));
}

// Optimize is followed by an analyze pass by default, --no-analyze drops it, two jobs keep the
// same passes, and analyze alone runs a single pass.
INSTANTIATE_TEST_SUITE_P(
    Commands, CliPasses,
    ::testing::Values(PassesCase{"Optimize", {"optimize"}, {"optimize", "analyze"}, "OPTIMIZE table `t`"},
                      PassesCase{"NoAnalyze", {"optimize", "--no-analyze"}, {"optimize"}, "OPTIMIZE table `t`"},
                      PassesCase{"TwoJobs", {"optimize", "--jobs", "2"}, {"optimize", "analyze"}, "OPTIMIZE table `t`"},
                      PassesCase{"Analyze", {"analyze"}, {"analyze"}, "ANALYZE table `t`"}),
    [](const auto& testCase) { return std::string(testCase.param.label); });

TEST_F(CliEndToEnd, OptionsOverrideTheSettingsFileAndItsPasswordIsUsedWhenNoneIsGiven) {
    const TestServer& server = *testServer();
    // Nothing in the file leads to the server, but its password is right.
    files().writeSettings("127.0.0.1:1", "zrk_no_such_database", "PASSWORD=" + server.password + "\r\n");
    db().createTable("t", "MyISAM");

    // runProgram is called directly with no password option, so success shows that host, port and
    // database came from the options and the password from the file.
    const ChildResult result = runProgram(
        ZRK_CLI_PATH, {"--settings", files().settings(), "--host", "127.0.0.1", "--port", std::to_string(server.port),
                       "--database", db().name(), "check", "--yes"});

    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("[ok] " + db().name() + ".t (check)"));
}

// A settings file named with --settings that does not exist must give exit 2 and an error naming
// the path.
TEST_F(CliEndToEnd, AMissingSettingsFileGivenByNameIsAnError) {
    const ChildResult result = runProgram(ZRK_CLI_PATH, {"--settings", "/nonexistent/ZRK-WIN32.INI", "test"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(result.err, HasSubstr("/nonexistent/ZRK-WIN32.INI"));
}

}  // namespace
}  // namespace zrk::test
