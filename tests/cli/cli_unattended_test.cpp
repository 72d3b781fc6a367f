// zrktamir-cli as cron and an operator use it, against the tests' server:
// checking without repairing, going on past a refused statement, quiet runs,
// the JSON document, interruptions, held tables and the progress line.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <thread>

#include <sstream>

#include "cli/report_output.h"
#include "cli/run_connection.h"
#include "cli/terminal_operator.h"
#include "db/database_connection.h"
#include "maintenance/passes.h"
#include "tests/cli/cli_fixture.h"
#include "tests/cli/held_table.h"

namespace zrk::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// An account that may only read `database`, dropped afterwards.
class ReadOnlyAccount {
public:
    // The process id in the name keeps concurrent test processes from sharing one account.
    explicit ReadOnlyAccount(const std::string& database) : name_("zrk_okur_" + std::to_string(::getpid())) {
        // MariaDB matches accounts by host as well as by user, so the account is made for both
        // host forms a local client may arrive under.
        for (const char* host : {"127.0.0.1", "localhost"}) {
            // CREATE OR REPLACE lets a leftover account with the same name be replaced instead of
            // failing the constructor.
            admin_.exec("CREATE OR REPLACE USER '" + name_ + "'@'" + host + "' IDENTIFIED BY '" + password() + "'");
            // With SELECT alone, CHECK TABLE runs but REPAIR is refused, and the tests below rely
            // on that "denied" refusal.
            admin_.exec("GRANT SELECT ON `" + database + "`.* TO '" + name_ + "'@'" + host + "'");
        }
    }
    ~ReadOnlyAccount() {
        for (const char* host : {"127.0.0.1", "localhost"}) {
            // Each drop is tried on its own, and its exception is swallowed, so a failure for one
            // host still lets the other be dropped and nothing escapes the destructor.
            try {
                admin_.exec("DROP USER IF EXISTS '" + name_ + "'@'" + host + "'");
            } catch (const std::exception&) {
            }
        }
    }
    ReadOnlyAccount(const ReadOnlyAccount&) = delete;
    ReadOnlyAccount& operator=(const ReadOnlyAccount&) = delete;

    const std::string& name() const { return name_; }
    static std::string password() { return "Salt-Okur-7"; }

private:
    AdminSession admin_;
    std::string name_;
};

// The names come in the order the report lists them, duplicates kept, so tests can compare against
// an exact list.
std::vector<std::string> names(const Json& pass) {
    std::vector<std::string> found;
    for (const Json& table : pass["tables"]) found.push_back(table["name"]);
    return found;
}

// The first entry with that name decides. "(absent)" comes back instead of throwing, so a missing
// table shows up as a readable expectation failure.
std::string outcomeOf(const Json& pass, const std::string& table) {
    for (const Json& entry : pass["tables"])
        if (entry["name"] == table) return entry["outcome"];
    return "(absent)";
}

class CliUnattended : public CliEndToEnd {
protected:
    // The run as the read-only account.
    ChildResult cliAsReader(const ReadOnlyAccount& account, std::vector<std::string> arguments) {
        // This overwrites the fixture's password file, so any later cli() call in the same test
        // also sends the reader's password.
        files().writePassword(ReadOnlyAccount::password());
        // The user option goes in front of the caller's arguments, ahead of the command, and after
        // the file options that withFiles adds.
        arguments.insert(arguments.begin(), {"--user", account.name()});
        return cli(arguments);
    }

    // The names sort as a, bozuk, c, so the damaged table sits between two healthy ones in list
    // order. The assertion confirms the corruption took hold before any run.
    void damagedDatabase() {
        db().createTable("a", "MyISAM");
        db().createTable("bozuk", "MyISAM");
        db().createTable("c", "MyISAM");
        db().corruptRowCount("bozuk", "MyISAM");
        ASSERT_FALSE(db().checkIsOk("bozuk"));
    }
};

TEST_F(CliUnattended, CheckOnlyReportsDamageToAReadOnlyAccountAndSendsNoRepair) {
    damagedDatabase();
    ReadOnlyAccount reader(db().name());
    AdminSession admin;
    // Com_repair counts REPAIR statements the server received, so an unchanged value after the run
    // shows that none was sent.
    const long long repairsBefore = globalStatus(admin, "Com_repair");

    const ChildResult result = cliAsReader(reader, {"--no-backup", "check", "--yes", "--check-only", "--format", "json"});

    // Exit code 1 here stands for damage found and left unrepaired, not for a failed run.
    EXPECT_EQ(result.exitCode, 1) << result.err;
    const Json pass = parsed(result)["passes"][0];
    EXPECT_EQ(names(pass), (std::vector<std::string>{"a", "bozuk", "c"}));
    EXPECT_EQ(outcomeOf(pass, "a"), "ok");
    EXPECT_EQ(outcomeOf(pass, "bozuk"), "damaged");
    EXPECT_EQ(outcomeOf(pass, "c"), "ok");
    EXPECT_EQ(pass["summary"]["damaged"], 1);
    EXPECT_EQ(globalStatus(admin, "Com_repair"), repairsBefore);
    EXPECT_FALSE(db().checkIsOk("bozuk"));
    EXPECT_THAT(result.err, HasSubstr("[damaged] " + db().name() + ".bozuk: "));
}

TEST_F(CliUnattended, ForceGoesPastARefusedRepairAndWithoutItTheTablesDoneAreStillReported) {
    damagedDatabase();
    ReadOnlyAccount reader(db().name());

    // With --force, the refused repair of bozuk becomes a problem outcome, c is still checked, and
    // the run has no error (exit 1).
    const ChildResult forced = cliAsReader(reader, {"--no-backup", "check", "--yes", "--force", "--format", "json"});

    EXPECT_EQ(forced.exitCode, 1) << forced.err;
    const Json pass = parsed(forced)["passes"][0];
    EXPECT_EQ(names(pass), (std::vector<std::string>{"a", "bozuk", "c"}));
    EXPECT_EQ(outcomeOf(pass, "bozuk"), "problem");
    EXPECT_THAT(pass["tables"][1]["problem"].get<std::string>(), HasSubstr("denied"));
    EXPECT_TRUE(parsed(forced)["error"].is_null());

    // Without --force, the refusal ends the run with exit 2 and an error. c is never reached, so
    // only a and bozuk are reported.
    const ChildResult stopped = cliAsReader(reader, {"--no-backup", "check", "--yes", "--format", "json"});

    EXPECT_EQ(stopped.exitCode, 2) << stopped.err;
    const Json failed = parsed(stopped);
    EXPECT_THAT(failed["error"].get<std::string>(), HasSubstr("denied"));
    ASSERT_EQ(failed["passes"].size(), 1u);
    EXPECT_EQ(names(failed["passes"][0]), (std::vector<std::string>{"a", "bozuk"})) << "the tables done before the error";
    EXPECT_EQ(outcomeOf(failed["passes"][0], "bozuk"), "problem");
}

// Over two connections the refusal ends the hand-out, and every table a
// worker finished is still reported, in list order.
TEST_F(CliUnattended, OverTwoConnectionsARefusalStillReportsEveryTableFinished) {
    damagedDatabase();
    ReadOnlyAccount reader(db().name());

    // Which tables two workers finish depends on timing, so the test checks list order and the two
    // known outcomes rather than the exact set.
    const ChildResult result = cliAsReader(reader, {"--no-backup", "check", "--yes", "--jobs", "2", "--format", "json"});

    EXPECT_EQ(result.exitCode, 2) << result.err;
    const Json failed = parsed(result);
    EXPECT_THAT(failed["error"].get<std::string>(), HasSubstr("denied"));
    const std::vector<std::string> reported = names(failed["passes"][0]);
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end())) << "in list order";
    EXPECT_EQ(outcomeOf(failed["passes"][0], "a"), "ok");
    EXPECT_EQ(outcomeOf(failed["passes"][0], "bozuk"), "problem");
}

TEST_F(CliUnattended, QuietPrintsNothingForAHealthyDatabaseAndOnlyTheRepairOtherwise) {
    db().createTable("a", "MyISAM");
    db().createTable("b", "Aria");

    // A healthy database under --quiet produces no output on either stream.
    const ChildResult healthy = cli({"--no-backup", "check", "--yes", "--quiet"});
    EXPECT_EQ(healthy.exitCode, 0) << healthy.err;
    EXPECT_EQ(healthy.out, "");
    EXPECT_EQ(healthy.err, "");

    // The damage is made only after the healthy run, so the second run has exactly one table to
    // repair.
    db().corruptRowCount("b", "Aria");
    const ChildResult repaired = cli({"--no-backup", "check", "--yes", "--quiet"});
    // The raised row counter is corrected, no row lost: exit 0, yet the repair is printed.
    EXPECT_EQ(repaired.exitCode, 0) << repaired.err;
    EXPECT_THAT(repaired.out, StartsWith("[repaired] " + db().name() + ".b (check, repair, check)\n"));
    EXPECT_THAT(repaired.out, Not(HasSubstr(".a ")));
    // --no-backup is why the closing line names b as repaired without a copy.
    EXPECT_THAT(repaired.out, ::testing::EndsWith("\nKopyası alınmadan onarılan tablolar: " + db().name() + ".b\n"));
}

TEST_F(CliUnattended, TheJsonDocumentTellsWhenWhereWithWhatAndHowManyOfEachOutcome) {
    db().createTable("a", "MyISAM");
    db().createTable("b", "MyISAM");
    db().corruptRowCount("b", "MyISAM");

    const ChildResult result = cli({"--no-backup", "check", "--yes", "--format", "json"});

    EXPECT_EQ(result.exitCode, 0) << result.err << " (the raised row counter is corrected, no row lost)";
    const Json json = parsed(result);
    // The pattern is anchored at both ends, so only an exact UTC timestamp with a trailing Z
    // passes.
    const std::string isoUtc = "^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$";
    EXPECT_THAT(json["started"].get<std::string>(), ContainsRegex(isoUtc));
    EXPECT_THAT(json["finished"].get<std::string>(), ContainsRegex(isoUtc));
    // Both stamps are fixed-width and zero-padded, so comparing them as strings gives the same
    // order as comparing the times.
    EXPECT_GE(json["finished"].get<std::string>(), json["started"].get<std::string>());
    EXPECT_GE(json["duration_s"].get<double>(), 0.0);
    EXPECT_EQ(json["host"], testServer()->hostWithPort());
    EXPECT_THAT(json["server_version"].get<std::string>(), ContainsRegex("^[0-9]+\\.[0-9]+\\.[0-9]+"));
    EXPECT_FALSE(json["version"].get<std::string>().empty());
    EXPECT_EQ(json["interrupted"], false);
    EXPECT_TRUE(json["error"].is_null());
    const Json& summary = json["passes"][0]["summary"];
    // Two tables listed and two reported: one ok plus one repaired accounts for both, and every
    // other outcome stays at zero.
    EXPECT_EQ(summary["tables"], 2);
    EXPECT_EQ(summary["listed"], 2);
    EXPECT_EQ(summary["ok"], 1);
    EXPECT_EQ(summary["repaired"], 1);
    EXPECT_EQ(summary["problem"], 0);
    EXPECT_EQ(summary["damaged"], 0);
    EXPECT_EQ(summary["not_checked"], 0);
}

// An exit code is 128 plus the signal number: SIGTERM 15 gives 143, SIGINT 2 gives 130, SIGHUP 1
// gives 129.
struct SignalCase {
    const char* label;
    int signal;
    int exitCode;
    std::vector<std::string> arguments;
};

// googletest prints a parameter through this overload, so failure messages show the label instead
// of the struct's bytes.
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.label; }

class CliInterrupted : public CliUnattended, public ::testing::WithParamInterface<SignalCase> {};

// The CHECK waiting on the held table is cut short: that table is reported
// not checked (never repaired), the ones before it as done, and the run
// ends with the signal's exit code and a complete document.
TEST_P(CliInterrupted, StopsAfterTheStatementInHandAndReportsWhatWasDone) {
    const SignalCase& c = GetParam();
    db().createTable("a", "MyISAM");
    db().createTable("b", "MyISAM");
    db().createTable("c", "MyISAM");
    // The held lock on b makes the program's CHECK of b wait, so the signal arrives while that
    // statement is in hand.
    HeldTable held(db().name(), "b");
    AdminSession admin;
    const long long repairsBefore = globalStatus(admin, "Com_repair");

    std::vector<std::string> arguments{"--no-backup", "check", "--yes", "--format", "json"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    RunningProgram program(ZRK_CLI_PATH, withFiles(arguments));
    // The signal is sent only once the server shows the CHECK of b waiting on its lock, so a is
    // already done.
    ASSERT_TRUE(waitsOnALock(db().name(), "check table %`b`%"));
    program.signal(c.signal);
    const ChildResult result = program.wait();
    // The lock is released only after the program has ended, so b's CHECK cannot finish normally
    // before the signal takes effect.
    held.release();

    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    const Json json = parsed(result);
    EXPECT_EQ(json["interrupted"], true);
    const Json& pass = json["passes"][0];
    EXPECT_EQ(pass["interrupted"], true);
    EXPECT_EQ(outcomeOf(pass, "a"), "ok");
    EXPECT_EQ(outcomeOf(pass, "b"), "not_checked");
    const std::vector<std::string> reported = names(pass);
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end())) << "in list order";
    EXPECT_EQ(globalStatus(admin, "Com_repair"), repairsBefore) << "a CHECK cut short is not damage";
}

INSTANTIATE_TEST_SUITE_P(
    Signals, CliInterrupted,
    ::testing::Values(SignalCase{"Sigterm", SIGTERM, 143, {}}, SignalCase{"Sigint", SIGINT, 130, {}},
                      SignalCase{"Sighup", SIGHUP, 129, {}},
                      SignalCase{"SigintTwoJobs", SIGINT, 130, {"--jobs", "2"}}),
    [](const auto& testCase) { return std::string(testCase.param.label); });

TEST_F(CliUnattended, AnInterruptedTextRunHasWrittenEveryTableDoneAndSaysSo) {
    db().createTable("a", "MyISAM");
    db().createTable("b", "MyISAM");
    HeldTable held(db().name(), "b");

    RunningProgram program(ZRK_CLI_PATH, withFiles({"--no-backup", "check", "--yes"}));
    ASSERT_TRUE(waitsOnALock(db().name(), "check table %`b`%"));
    program.signal(SIGTERM);
    const ChildResult result = program.wait();

    EXPECT_EQ(result.exitCode, 143);
    // The whole stdout is compared exactly: a's line, b's line with its reason, then the stop
    // notice and the count of 1 table handled out of 2.
    EXPECT_EQ(result.out, "[ok] " + db().name() + ".a (check)\n[not_checked] " + db().name() +
                              ".b (check)\n    kontrol durdurma isteğiyle yarıda kesildi\n"
                              "İşlem durduruldu.\n1 / 2 tablo işlendi.\n");
}

// A table held by another session costs the lock wait, not the night: it is
// reported as a problem table with the server's explanation, on stdout and
// stderr, and the pass goes on. (The pass as the program runs it, in process,
// with a one-second wait.)
TEST_F(CliUnattended, AHeldTableEndsAsAProblemWithTheServersWordsAndThePassGoesOn) {
    db().createTable("a", "MyISAM");
    db().createTable("b", "MyISAM");
    db().createTable("c", "MyISAM");
    HeldTable held(db().name(), "b");
    ConnectionSettings settings = testServer()->settings(db().name());
    // A one-second lock wait lets the CHECK on the held table b fail quickly with the server's
    // timeout error instead of waiting.
    settings.lockWaitTimeoutSeconds = 1;
    std::ostringstream out;
    std::ostringstream err;
    cli::Console console{out, err};
    cli::ReportWriter writer(cli::Format::Text, false, out, err);
    cli::TerminalOperator op(settings, cli::Answers{true, false}, console, &writer);
    cli::ServerNote note;
    cli::RunConnection connection(note);
    db::DatabaseQuery query(connection.component());

    // The pass runs in this process over its own connection. Text goes to the two string streams,
    // so both can be read back below.
    const PassReport report = runPass(Operation::Check, connection, query, op);
    op.passFinished(report);

    const std::string name = db().name();
    EXPECT_THAT(out.str(), StartsWith("[ok] " + name + ".a (check)\n[problem] " + name + ".b (check)\n"));
    EXPECT_THAT(out.str(), HasSubstr("    check: Error: Lock wait timeout exceeded"));
    EXPECT_THAT(out.str(), HasSubstr("\n[ok] " + name + ".c (check)\n"));
    EXPECT_THAT(out.str(), HasSubstr("Kontrol tamamlandı; sorunlu tablolar:\n" + name + ".b: Lock wait timeout exceeded"));
    EXPECT_THAT(err.str(), StartsWith("[problem] " + name + ".b: Lock wait timeout exceeded"));
    EXPECT_EQ(report.count(Outcome::Problem), 1u);
}

// A report that could not be written (a full disk) is a failed run, said on
// stderr, never a quiet success.
TEST_F(CliUnattended, AReportThatCannotBeWrittenIsAnError) {
    db().createTable("t", "MyISAM");
    for (const char* format : {"text", "json"}) {
        // sh -c takes ZRK_CLI_PATH as $0 and the rest as "$@". exec replaces the shell, so the
        // exit code is the program's own, and stdout points at /dev/full, where every write fails.
        std::vector<std::string> arguments{"-c", "exec \"$0\" \"$@\" >/dev/full", ZRK_CLI_PATH};
        for (const std::string& argument : withFiles({"check", "--yes", "--format", format})) arguments.push_back(argument);
        const ChildResult result = runProgram("/bin/sh", arguments);
        // The same failure must give exit 2 in both formats, which is why the loop covers text and
        // json.
        EXPECT_EQ(result.exitCode, 2) << format << ": " << result.err;
        EXPECT_THAT(result.err, HasSubstr("Rapor standart çıktıya yazılamadı")) << format;
    }
}

TEST_F(CliUnattended, HostileNamesAreShownEscapedAndExactInJson) {
    // The table name carries control characters. Text output must escape them, and JSON must keep
    // the name exactly.
    const std::string hostile = "kötü\x1b[2J\nsahte";
    db().exec("CREATE TABLE `" + hostile + "` (id INT) ENGINE=MyISAM");

    const ChildResult text = cli({"--no-backup", "check", "--yes"});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_THAT(text.out, HasSubstr("[ok] " + db().name() + ".kötü\\x1b[2J\\nsahte (check)\n"));
    // No raw escape byte may reach text stdout; only its escaped form may.
    EXPECT_THAT(text.out, Not(HasSubstr("\x1b")));

    const ChildResult json = cli({"--no-backup", "check", "--yes", "--format", "json"});
    EXPECT_EQ(parsed(json)["passes"][0]["tables"][0]["name"], hostile);
}

TEST_F(CliUnattended, APasswordFileOthersCanReadIsUsedWithAWarning) {
    // This adds read access for others to a file made with mode 0600. The run still connects, and
    // it warns on stderr.
    std::filesystem::permissions(files().passwordFile(), std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::add);
    const ChildResult result = cli({"test"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.err, HasSubstr("Uyarı: parola dosyasını başka kullanıcılar da okuyabilir"));
}

struct SettingsCase {
    const char* label;
    std::string content;  // empty: the folder itself
    const char* says;
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.label; }

class CliSettingsRefused : public CliUnattended, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(CliSettingsRefused, IsAUsageError) {
    const SettingsCase& c = GetParam();
    // With empty content, the fixture's folder itself is passed as the settings file. Otherwise a
    // new file is made beside the password file with ".ini" added to its name.
    const auto named = c.content.empty() ? std::filesystem::path(files().passwordFile()).parent_path()
                                         : std::filesystem::path(files().passwordFile() + ".ini");
    if (!c.content.empty()) std::ofstream(named, std::ios::binary) << c.content;
    const ChildResult result =
        runProgram(ZRK_CLI_PATH, {"--settings", named.string(), "--password-file", files().passwordFile(), "test"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(result.err, HasSubstr(c.says));
    // A refused settings file must stop the run before anything reaches stdout.
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(Files, CliSettingsRefused,
                         ::testing::Values(SettingsCase{"Folder", "", "klasör"},
                                           SettingsCase{"PasswordFile", "gizli\n", "ayar dosyası değil"},
                                           SettingsCase{"OtherSection", "[client]\nuser=x\n", "ayar dosyası değil"}),
                         [](const auto& testCase) { return std::string(testCase.param.label); });

// Windows leaves settings files saved as "Unicode" or with lone CR line ends:
// they are settings files, read with the file's host, user and database.
TEST_F(CliUnattended, ASettingsFileSavedAsUnicodeOrWithLoneCrLineEndsIsRead) {
    std::ifstream in(files().settings(), std::ios::binary);
    // The fixture wrote this file with CRLF line ends, and the variants below are derived from it.
    const std::string crlf{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string loneCr;
    std::string unicode = "\xFF\xFE";
    // loneCr keeps each byte except LF, so CRLF becomes CR. unicode starts with the FF FE
    // byte-order mark and adds a zero byte after each character, giving UTF-16LE: 'D' becomes 'D',
    // '\0'.
    for (const char c : crlf) {  // ASCII only: each character is one code unit
        if (c != '\n') loneCr += c;
        unicode += c;
        unicode += '\0';
    }
    // Each variant replaces the settings file in turn, and SCOPED_TRACE tags any failure with the
    // variant's label.
    for (const auto& [label, content] : {std::pair{"lone CR", loneCr}, std::pair{"UTF-16LE", unicode}}) {
        SCOPED_TRACE(label);
        std::ofstream(files().settings(), std::ios::binary | std::ios::trunc) << content;
        const ChildResult result = cli({"test"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
    }
}

// The operator's view: the question on the terminal (asked again for a word
// that is neither), then the progress line naming the held table with its
// time growing, and no line left behind at the end.
TEST_F(CliUnattended, OnATerminalTheProgressLineShowsTheHeldTableAndItsTime) {
    db().createTable("a", "MyISAM");
    db().createTable("b", "MyISAM");
    HeldTable held(db().name(), "b");

    // One statement per table: a statement naming several tables shows its first.
    TerminalProgram program(ZRK_CLI_PATH, withFiles({"--no-backup", "--batch", "1", "check"}));
    ASSERT_TRUE(program.waitFor("Veritabanı kontrol edilsin mi ? (E/h) ", 10s)) << program.shown();
    // "belki" is neither answer, so the program must ask again before the real answer is typed.
    program.type("belki\n");
    ASSERT_TRUE(program.waitFor("Evet için E, Hayır için h yazın.", 10s)) << program.shown();
    program.type("E\n");
    ASSERT_TRUE(program.waitFor("] " + db().name() + ".b", 20s)) << program.shown();
    // Waiting for the time to reach 00:03 against b shows the counter keeps growing while b is
    // held.
    EXPECT_TRUE(program.waitFor("[00:03] " + db().name() + ".b", 20s)) << program.shown();
    // Releasing the lock lets b's CHECK finish, so the run can end with exit 0.
    held.release();
    const ChildResult result = program.wait(30s);

    EXPECT_EQ(result.exitCode, 0) << result.out;
    const std::string& shown = result.out;
    EXPECT_THAT(shown, HasSubstr("[ok] " + db().name() + ".a (check)"));
    EXPECT_THAT(shown, HasSubstr("Kontrol Başarılı."));
    // The last "kalan" must come before the last erase sequence, meaning the progress line was
    // cleared after it was last drawn.
    EXPECT_LT(shown.rfind("kalan"), shown.rfind("\x1b[K")) << "the progress line is erased at the end";
}

TEST_F(CliUnattended, CtrlCAtTheTerminalStopsTheRunReportsItAndLeavesNoProgressLine) {
    db().createTable("a", "MyISAM");
    db().createTable("b", "MyISAM");
    HeldTable held(db().name(), "b");

    TerminalProgram program(ZRK_CLI_PATH, withFiles({"--no-backup", "check", "--yes"}));
    // The run must have drawn a progress line naming a table before the interrupt is typed.
    ASSERT_TRUE(program.waitFor("  " + db().name() + ".", 20s)) << program.shown();
    ASSERT_TRUE(waitsOnALock(db().name(), "check table %`b`%"));
    program.type("\x03");
    const ChildResult result = program.wait(30s);

    // Exit 130 is the SIGINT code, the same one the signal test expects for SIGINT.
    EXPECT_EQ(result.exitCode, 130) << result.out;
    const std::string& shown = result.out;
    EXPECT_THAT(shown, HasSubstr("[ok] " + db().name() + ".a (check)"));
    EXPECT_THAT(shown, HasSubstr("[not_checked] " + db().name() + ".b (check)"));
    EXPECT_THAT(shown, HasSubstr("İşlem durduruldu."));
    EXPECT_LT(shown.rfind("kalan"), shown.rfind("\x1b[K")) << "the progress line is erased";
}

}  // namespace
}  // namespace zrk::test
