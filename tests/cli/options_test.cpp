// The command line of zrktamir-cli and how it overrides the settings file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string_view>

#include "cli/options.h"
#include "cli/report_output.h"
#include "cli/parser_messages.h"
#include "cli/run.h"
#include "text/utf8.h"

namespace zrk::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// One accepted command line and the options it must produce. The arguments hold no program name,
// since {"check"} alone parses to Command::Check.
struct AcceptedCase {
    std::vector<std::string> arguments;
    CliOptions expected;
};

// Returns default options with only the command set, then applies `change` if given. The
// captureless lambdas in the cases convert to this function pointer.
CliOptions with(Command command, void (*change)(CliOptions&) = nullptr) {
    CliOptions options;
    options.command = command;
    if (change != nullptr) change(options);
    return options;
}

// Joins with single spaces, e.g. {"--jobs", "4", "check"} gives "--jobs 4 check". An empty list
// gives "".
std::string joined(const std::vector<std::string>& arguments) {
    std::string text;
    for (const auto& argument : arguments) text += (text.empty() ? "" : " ") + argument;
    return text;
}

// Lets gtest show each parameter as its quoted command line in test names and failures, instead of
// a byte dump.
void PrintTo(const AcceptedCase& c, std::ostream* os) { *os << '"' << joined(c.arguments) << '"'; }

class Accepted : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(Accepted, ParsesIntoOptions) {
    const ParsedCommandLine parsed = parseCommandLine(GetParam().arguments);
    // On failure the parser's stderr text is printed with the assertion.
    ASSERT_TRUE(parsed.options.has_value()) << parsed.err;
    // Whole structs are compared. Any field the parser sets beyond those the case changes also
    // fails the test.
    EXPECT_EQ(*parsed.options, GetParam().expected);
    // A successful parse writes nothing to stderr.
    EXPECT_EQ(parsed.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, Accepted,
    ::testing::Values(
        AcceptedCase{{"test"}, with(Command::Test)},
        AcceptedCase{{"check"}, with(Command::Check)},
        AcceptedCase{{"analyze"}, with(Command::Analyze)},
        AcceptedCase{{"--yes", "--no-analyze", "optimize"}, with(Command::Optimize,
                                                                 [](CliOptions& o) {
                                                                     // Options placed before the command apply to it just
                                                                     // as those after it do.
                                                                     o.yes = true;
                                                                     o.noAnalyze = true;
                                                                 })},
        AcceptedCase{{"--no-backup", "--report-file", "/var/lib/zrktamir/last-run.json", "--format", "summary",
                      "check"},
                     with(Command::Check,
                          [](CliOptions& o) {
                              o.noBackup = true;
                              // The report file path is kept exactly as given.
                              o.reportFile = "/var/lib/zrktamir/last-run.json";
                              o.format = Format::Summary;
                          })},
        // Options may also follow the command.
        AcceptedCase{{"check", "-y", "-j", "4", "--format", "json"}, with(Command::Check,
                                                                        [](CliOptions& o) {
                                                                            o.yes = true;
                                                                            // -y and -j are short forms of --yes and --jobs. The
                                                                            // value 4 arrives as a number, not text.
                                                                            o.jobs = 4;
                                                                            o.format = Format::Json;
                                                                        })},
        AcceptedCase{{"--settings", "/etc/zrk.ini", "--host", "[::1]:3307", "--port", "3308", "--user", "yedek",
                      "--database", "Müşteri", "--protocol", "mysqld-5", "--data-dir", "/var/lib/mysql",
                      "--password-file", "/root/.zrk-parola", "check"},
                     with(Command::Check,
                          [](CliOptions& o) {
                              o.settingsFile = "/etc/zrk.ini";
                              // The host keeps its bracketed IPv6 address and port 3307 while
                              // --port 3308 is stored apart. The two are only combined later, by
                              // connectionSettingsFrom.
                              o.host = "[::1]:3307";
                              o.port = 3308;
                              o.user = "yedek";
                              // A single --database still yields a list, and non-ASCII letters
                              // pass through unchanged.
                              o.databases = {"Müşteri"};
                              o.protocol = "mysqld-5";
                              o.dataDir = "/var/lib/mysql";
                              o.passwordFile = "/root/.zrk-parola";
                          })},
        AcceptedCase{{"check", "--check-only", "--force", "--quiet"}, with(Command::Check,
                                                                         [](CliOptions& o) {
                                                                             o.checkOnly = true;
                                                                             o.force = true;
                                                                             // Options given after the command are collected just
                                                                             // like those before it.
                                                                             o.quiet = true;
                                                                         })},
        AcceptedCase{{"-q", "analyze"}, with(Command::Analyze, [](CliOptions& o) { o.quiet = true; })},
        // A value that looks like an option is still the option's value.
        AcceptedCase{{"--user", "-ayse", "test"}, with(Command::Test, [](CliOptions& o) { o.user = "-ayse"; })},
        AcceptedCase{{"--database", "a", "--database", "b c", "check"},
                     with(Command::Check, [](CliOptions& o) { o.databases = {"a", "b c"}; })},
        AcceptedCase{{"--all-databases", "check", "--changed", "--metrics-file", "/var/lib/z.prom"},
                     with(Command::Check,
                          [](CliOptions& o) {
                              // --all-databases is read before the command, --changed and
                              // --metrics-file after it, and all three land in one options value.
                              o.allDatabases = true;
                              o.checkLevel = CheckLevel::Changed;
                              o.metricsFile = "/var/lib/z.prom";
                          })},
        AcceptedCase{{"check", "--quick"}, with(Command::Check, [](CliOptions& o) { o.checkLevel = CheckLevel::Quick; })},
        AcceptedCase{{"check", "--fast"}, with(Command::Check, [](CliOptions& o) { o.checkLevel = CheckLevel::Fast; })},
        AcceptedCase{{"check", "--medium"}, with(Command::Check, [](CliOptions& o) { o.checkLevel = CheckLevel::Medium; })},
        AcceptedCase{{"check", "--extended"},
                     with(Command::Check, [](CliOptions& o) { o.checkLevel = CheckLevel::Extended; })},
        AcceptedCase{{"optimize", "--skip-write-binlog"},
                     with(Command::Optimize, [](CliOptions& o) { o.skipWriteBinlog = true; })},
        AcceptedCase{{"--password", "check"}, with(Command::Check, [](CliOptions& o) { o.askPassword = true; })},
        AcceptedCase{{"check", "--password"}, with(Command::Check, [](CliOptions& o) { o.askPassword = true; })},
        AcceptedCase{{"--socket", "/run/mysqld/mysqld.sock", "--defaults-file", "/etc/mysql/debian.cnf", "--ssl",
                      "--ssl-ca", "ca.pem", "--ssl-cert", "c.pem", "--ssl-key", "c.key", "--ssl-verify-server-cert",
                      "--lock-wait-timeout", "0", "check"},
                     with(Command::Check,
                          [](CliOptions& o) {
                              o.socket = "/run/mysqld/mysqld.sock";
                              o.defaultsFile = "/etc/mysql/debian.cnf";
                              o.ssl = true;
                              o.sslCa = "ca.pem";
                              o.sslCert = "c.pem";
                              o.sslKey = "c.key";
                              o.sslVerifyServerCert = true;
                              // 0 is accepted and stored, distinct from the 60-second default.
                              o.lockWaitTimeoutSeconds = 0;
                          })},
        AcceptedCase{{"restore", "/yedek/2026-12-13_03-30-00/dükkan", "--table", "siparisler"},
                     with(Command::Restore,
                          [](CliOptions& o) {
                              // restore takes the copy's folder as a positional argument after the
                              // command, and --table names one table within it.
                              o.copyFolder = "/yedek/2026-12-13_03-30-00/dükkan";
                              o.restoreTable = "siparisler";
                          })},
        AcceptedCase{{"--lock-wait-timeout", "5", "test"},
                     with(Command::Test, [](CliOptions& o) { o.lockWaitTimeoutSeconds = 5; })}));

TEST(Defaults, LockWaitIsSixtySecondsAndTlsIsOff) {
    // Only the command is given, so every other field shows its default.
    const ParsedCommandLine parsed = parseCommandLine({"check"});
    ASSERT_TRUE(parsed.options.has_value());
    EXPECT_EQ(parsed.options->lockWaitTimeoutSeconds, 60u);
    EXPECT_FALSE(parsed.options->ssl);
    EXPECT_FALSE(parsed.options->defaultsFile.has_value());
}

struct RefusedCase {
    std::vector<std::string> arguments;
    const char* says;  // part of the message on stderr
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << '"' << joined(c.arguments) << '"'; }

class Refused : public ::testing::TestWithParam<RefusedCase> {};

// Every refusal leaves no options and sets kExitFailed. Neither output stream may contain Gizli-1,
// however the password was typed.
TEST_P(Refused, ExitsWithTwoAndNeverEchoesAPassword) {
    const ParsedCommandLine parsed = parseCommandLine(GetParam().arguments);
    EXPECT_FALSE(parsed.options.has_value());
    EXPECT_EQ(parsed.exitCode, kExitFailed);
    // Only part of the message is required, so the cases below stay short.
    EXPECT_THAT(parsed.err, HasSubstr(GetParam().says));
    EXPECT_THAT(parsed.err + parsed.out, Not(HasSubstr("Gizli-1")));
}

// In "--ssl-ca check", check is taken as the CA path, leaving no command. Two check levels are
// refused by naming the later one. Level flags, --no-analyze, --check-only and --table each belong
// to one command. After a misspelt option the message ends at its name: "-xGizli-1" yields
// "Bilinmeyen seçenek: -x".
INSTANTIATE_TEST_SUITE_P(
    CommandLines, Refused,
    ::testing::Values(RefusedCase{{}, "Komut"}, RefusedCase{{"repair"}, "repair"},
                      RefusedCase{{"check", "optimize"}, "optimize"}, RefusedCase{{"--jobs", "0", "check"}, "--jobs"},
                      RefusedCase{{"--jobs", "x", "check"}, "--jobs"}, RefusedCase{{"--port", "70000", "test"}, "--port"},
                      RefusedCase{{"--format", "xml", "check"}, "xml"},
                      RefusedCase{{"--no-backup", "--backup-dir", "/y", "check"}, "--no-backup"},
                      RefusedCase{{"--unknown", "check"}, "--unknown"},
                      RefusedCase{{"--password=Gizli-1", "check"}, "--password değer almaz"},
                      RefusedCase{{"--password", "Gizli-1", "check"}, "--password değer almaz"},
                      RefusedCase{{"check", "--password", "Gizli-1"}, "--password değer almaz"},
                      RefusedCase{{"--password", "--password-file", "p", "check"}, "birlikte verilemez"},
                      RefusedCase{{"check", "--quick", "--extended"}, "--extended"},
                      RefusedCase{{"check", "--changed", "--fast"}, "--fast"},
                      RefusedCase{{"optimize", "--quick"}, "yalnız check ile"},
                      RefusedCase{{"--all-databases", "--database", "a", "check"}, "--all-databases"},
                      RefusedCase{{"check", "--metrics-file"}, "--metrics-file"},
                      RefusedCase{{"--pasword=Gizli-1", "check"}, "Bilinmeyen seçenek: --pasword\n"},
                      RefusedCase{{"--pasword", "Gizli-1", "check"}, "Bilinmeyen seçenek: --pasword\n"},
                      RefusedCase{{"-xGizli-1", "check"}, "Bilinmeyen seçenek: -x\n"},
                      RefusedCase{{"analyze", "--no-analyze"}, "--no-analyze yalnız optimize"},
                      RefusedCase{{"optimize", "--check-only"}, "--check-only yalnız check"},
                      RefusedCase{{"--lock-wait-timeout", "-1", "check"}, "--lock-wait-timeout"},
                      RefusedCase{{"--lock-wait-timeout", "x", "check"}, "--lock-wait-timeout"},
                      RefusedCase{{"--ssl-ca", "check"}, "Komut verilmedi"},
                      RefusedCase{{"restore"}, "restore kopyanın klasörünü ister"},
                      RefusedCase{{"check", "--table", "t"}, "--table yalnız restore ile"}));

struct MessageCase {
    std::vector<std::string> arguments;
    std::string message;  // the first line on stderr
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << '"' << joined(c.arguments) << '"'; }

class ParserMessage : public ::testing::TestWithParam<MessageCase> {};

// The first line of stderr must match exactly. The pointer to --help may appear anywhere in
// stderr.
TEST_P(ParserMessage, IsTurkishAndNamesWhatWasWrong) {
    const ParsedCommandLine parsed = parseCommandLine(GetParam().arguments);
    EXPECT_EQ(parsed.exitCode, kExitFailed);
    // With no newline, find returns npos and substr takes the whole of stderr.
    EXPECT_EQ(parsed.err.substr(0, parsed.err.find('\n')), GetParam().message);
    EXPECT_THAT(parsed.err, HasSubstr("Ayrıntılar için: zrktamir-cli --help"));
}

// A missing command is reported the same with or without other options. Range errors state their
// bounds: 1 to 64 for --jobs, 1 to 65535 for --port. A repeated --format gives the limit and the
// count, and a flag given a value, as in --yes=maybe, is reported as not understood.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ParserMessage,
    ::testing::Values(
        MessageCase{{}, "Komut verilmedi: test, check, optimize ya da analyze yazın."},
        MessageCase{{"--yes"}, "Komut verilmedi: test, check, optimize ya da analyze yazın."},
        MessageCase{{"check", "optimize"}, "Beklenmeyen argüman: optimize (klasör yalnız restore ile verilir)"},
        MessageCase{{"repair"},
                    "komut: \"repair\" geçerli değil; şunlardan biri olmalı: test, check, optimize, analyze, restore"},
        MessageCase{{"--format", "xml", "check"}, "--format: \"xml\" geçerli değil; şunlardan biri olmalı: text, json, summary"},
        MessageCase{{"--jobs", "abc", "check"}, "--jobs: \"abc\" geçerli değil; 1 ile 64 arasında bir tam sayı olmalı."},
        MessageCase{{"--jobs", "0", "check"}, "--jobs: \"0\" geçerli değil; 1 ile 64 arasında bir tam sayı olmalı."},
        MessageCase{{"--port", "70000", "test"}, "--port: \"70000\" geçerli değil; 1 ile 65535 arasında bir tam sayı olmalı."},
        MessageCase{{"check", "--jobs"}, "--jobs bir değer ister."},
        MessageCase{{"--format", "json", "--format", "text", "check"}, "--format en çok 1 kez verilebilir (2 kez verildi)."},
        MessageCase{{"--yes=maybe", "check"}, "--yes: \"maybe\" anlaşılamadı."},
        MessageCase{{"--unknown", "check"}, "Bilinmeyen seçenek: --unknown"}));

// Messages CLI11 makes in situations the options above cannot reach today
// (option groups, requirements between options) still come out Turkish.
struct TranslationCase {
    const char* english;
    const char* turkish;
};

// turkishParserMessage recognises these CLI11 wordings and rebuilds them in Turkish, carrying the
// option names and values over. For example, "Could not convert: --port = x" becomes a Turkish
// line naming --port and "x". Wording it does not recognise is kept whole behind the "Komut satırı
// anlaşılamadı: " prefix.
TEST(ParserMessage, EveryKnownWordingHasATurkishForm) {
    for (const auto& [english, turkish] : std::vector<TranslationCase>{
             {"--settings is required", "--settings verilmeli."},
             {"--ssl-key requires --ssl-cert", "--ssl-key ancak --ssl-cert ile birlikte verilebilir."},
             {"--all-databases excludes --database", "--all-databases ile --database birlikte verilemez."},
             {"Could not convert: --port = x", "--port: \"x\" anlaşılamadı."},
             {"--yes: too many inputs for a flag", "--yes değer almaz."},
             {"Expected at least 1 arguments to --database, got 0", "--database 1 değer ister (0 verildi)."},
             {"--level: medium not in {quick,fast}", "--level: \"medium\" geçerli değil; şunlardan biri olmalı: quick, fast"},
             {"Exactly 1 option from [--a, --b]", "Şunlardan tam olarak biri verilmeli: --a, --b"},
             {"Requires at most 1 options be given from [--a,--b]", "Şunlardan en çok 1 tanesi verilebilir: --a,--b"},
             {"Something new", "Komut satırı anlaşılamadı: Something new"}})
        EXPECT_EQ(turkishParserMessage(english), turkish);
}

// --version is answered without a command: no options, the success code, and one line on stdout.
TEST(Version, PrintsTheProgramsNameAndVersionWithoutACommand) {
    const ParsedCommandLine parsed = parseCommandLine({"--version"});
    EXPECT_FALSE(parsed.options.has_value());
    EXPECT_EQ(parsed.exitCode, kExitOk);
    EXPECT_EQ(parsed.out, std::string("zrktamir-cli ") + programVersion() + "\n");
}

// Help goes to stdout with the success code. The padded "  0  ", "  1  " and "  2  " entries check
// that the exit-code table lists each code on its own. "cron" and "jq" must also be mentioned.
TEST(Help, DocumentsTheCommandsAndTheExitCodes) {
    const ParsedCommandLine parsed = parseCommandLine({"--help"});
    EXPECT_FALSE(parsed.options.has_value());
    EXPECT_EQ(parsed.exitCode, kExitOk);
    for (const char* text : {"test|check|optimize|analyze", "--password-file", "--yes", "--no-analyze", "--jobs",
                             "--format", "--check-only", "--force", "--quiet", "--all-databases", "--database", "--quick",
                             "--fast", "--medium", "--extended", "--changed", "--skip-write-binlog", "--metrics-file",
                             "--version", "Çıkış kodları", "  0  ", "  1  ", "  2  ", "130", "143", "cron", "jq",
                             "--socket", "--defaults-file", "--ssl", "--ssl-ca", "--ssl-cert", "--ssl-key",
                             "--ssl-verify-server-cert", "--lock-wait-timeout"})
        EXPECT_THAT(parsed.out, HasSubstr(text));
}

TEST(Help, NamesTheProtocolsThatConnect) {
    // Each protocol name in this list must appear somewhere in the help.
    const std::string help = parseCommandLine({"--help"}).out;
    for (const char* name : {"mysql-5", "mysql-4.1", "mysqld-5", "sqlite-3", "firebird-1.5", "interbase-6", "mssql",
                             "sybase", "oracle-9i"})
        EXPECT_THAT(help, HasSubstr(name));
}

// Option names with Turkish letters ("KLASÖR", "SANİYE") take more bytes than
// characters: their descriptions must still start in the same column.
TEST(Help, EveryOptionsDescriptionStartsInTheSameColumn) {
    const std::string help = parseCommandLine({"--help"}).out;
    std::istringstream lines(help);
    int checked = 0;
    for (std::string line; std::getline(lines, line);) {
        // Only lines starting with two spaces and a dash, the option lines, are measured.
        if (line.rfind("  --", 0) != 0 && line.rfind("  -", 0) != 0) continue;
        const std::size_t gap = line.find("   ");  // the padding before the description
        if (gap == std::string::npos) continue;        // a long name: its description is on the next line
        const std::size_t description = line.find_first_not_of(' ', gap);
        // The column is counted in UTF-8 characters, not bytes. "KLASÖR" is 6 characters but 7
        // bytes, so a byte count would place its description one column further right.
        EXPECT_EQ(text::utf8Length(std::string_view(line).substr(0, description)), 34u) << line;
        ++checked;
    }
    // At least one line must have been measured, so a help text laid out differently cannot pass
    // by skipping every line.
    EXPECT_GT(checked, 0);
    // A line with a non-ASCII placeholder must exist among those measured.
    EXPECT_THAT(help, HasSubstr("--backup-dir KLASÖR "));
}

// storedHost is the settings file's dbServer. host and port are what the command line gave, either
// of which may be absent.
struct OverrideCase {
    const char* storedHost;
    std::optional<std::string> host;
    std::optional<unsigned> port;
    const char* expectedHost;
};

// Cases are named by the host they expect.
void PrintTo(const OverrideCase& c, std::ostream* os) { *os << c.expectedHost; }

class HostOverride : public ::testing::TestWithParam<OverrideCase> {};

TEST_P(HostOverride, PortReplacesAnyPortTheHostCarries) {
    const auto& c = GetParam();
    settings::Settings stored;
    stored.dbServer = c.storedHost;
    CliOptions options;
    options.host = c.host;
    options.port = c.port;
    // Only the resulting host string is compared; the port is folded into it.
    EXPECT_EQ(connectionSettingsFrom(options, stored).host, c.expectedHost);
}

// A port is appended when the host has none: "localhost" with 3307 gives "localhost:3307". It
// replaces a port the host carries: "db:3306" gives "db:3307". A command-line host replaces the
// stored one entirely. A bare IPv6 address gains brackets when a port is joined: "::1" with 3307
// gives "[::1]:3307".
INSTANTIATE_TEST_SUITE_P(Cases, HostOverride,
                         ::testing::Values(OverrideCase{"localhost", std::nullopt, std::nullopt, "localhost"},
                                           OverrideCase{"localhost", std::nullopt, 3307u, "localhost:3307"},
                                           OverrideCase{"db:3306", std::nullopt, 3307u, "db:3307"},
                                           OverrideCase{"db", "other:1", std::nullopt, "other:1"},
                                           OverrideCase{"db", "other:1", 2u, "other:2"},
                                           OverrideCase{"db", "::1", 3307u, "[::1]:3307"},
                                           OverrideCase{"[::1]:5", std::nullopt, 7u, "[::1]:7"}));

TEST(SettingsOverride, EachFieldComesFromTheFileUnlessGiven) {
    settings::Settings stored;
    stored.dbType = "mysql-4.1";
    stored.dbServer = "dosya-sunucu";
    stored.dbName = "DosyaVT";
    stored.username = "dosya";
    stored.dbYolu = "/dosya/data";
    stored.password = "dosya-parola";

    // With nothing on the command line, every connection field comes from the stored settings,
    // with dbYolu feeding dataDir.
    const ConnectionSettings fromFile = connectionSettingsFrom(CliOptions{}, stored);
    EXPECT_EQ(fromFile.protocol, "mysql-4.1");
    EXPECT_EQ(fromFile.host, "dosya-sunucu");
    EXPECT_EQ(fromFile.database, "DosyaVT");
    EXPECT_EQ(fromFile.user, "dosya");
    EXPECT_EQ(fromFile.dataDir, "/dosya/data");
    EXPECT_EQ(fromFile.password, "") << "the password is resolved on its own";

    CliOptions options;
    options.protocol = "mysqld-5";
    options.host = "komut";
    options.databases = {"KomutVT"};
    options.user = "komutcu";
    options.dataDir = "/komut/data";
    // Every field the command line gave replaces the stored one. The single listed database
    // becomes the connection's database.
    const ConnectionSettings overridden = connectionSettingsFrom(options, stored);
    EXPECT_EQ(overridden.protocol, "mysqld-5");
    EXPECT_EQ(overridden.host, "komut");
    EXPECT_EQ(overridden.database, "KomutVT");
    EXPECT_EQ(overridden.user, "komutcu");
    EXPECT_EQ(overridden.dataDir, "/komut/data");
}

// Only what the command line gave may win over an option file.
TEST(SettingsOverride, ConnectionOptionsAndWhatWasGiven) {
    settings::Settings stored;
    stored.dbServer = "dosya-sunucu:3307";
    const ConnectionSettings fromFile = connectionSettingsFrom(CliOptions{}, stored);
    // Given records only what the command line supplied. The port inside the stored
    // "dosya-sunucu:3307" still leaves every flag false.
    EXPECT_EQ(fromFile.given, ConnectionSettings::Given{});
    // Without --lock-wait-timeout the default of 60 seconds applies.
    EXPECT_EQ(fromFile.lockWaitTimeoutSeconds, 60u);
    EXPECT_EQ(fromFile.tls, TlsSettings{});

    struct Case {
        void (*change)(CliOptions&);
        ConnectionSettings::Given given;
    };
    // Given's four flags follow the order host, port, user, password, as these cases show. A host
    // carrying ":3308" marks the port as given too. Either --password-file or --password marks the
    // password.
    const Case cases[] = {
        {[](CliOptions& o) { o.host = "komut"; }, {true, false, false, false}},
        {[](CliOptions& o) { o.host = "komut:3308"; }, {true, true, false, false}},
        {[](CliOptions& o) { o.port = 3308; }, {false, true, false, false}},
        {[](CliOptions& o) { o.user = "komutcu"; }, {false, false, true, false}},
        {[](CliOptions& o) { o.passwordFile = "/p"; }, {false, false, false, true}},
        {[](CliOptions& o) { o.askPassword = true; }, {false, false, false, true}},
    };
    for (const Case& c : cases) {
        CliOptions options;
        c.change(options);
        // Each case starts from empty options, so exactly one change decides the flags.
        EXPECT_EQ(connectionSettingsFrom(options, stored).given, c.given);
    }

    CliOptions options;
    options.socket = "/s.sock";
    options.defaultsFile = "/etc/mysql/debian.cnf";
    options.sslCa = "ca.pem";
    options.sslVerifyServerCert = true;
    options.lockWaitTimeoutSeconds = 0;
    const ConnectionSettings settings = connectionSettingsFrom(options, stored);
    EXPECT_EQ(settings.socket, "/s.sock");
    EXPECT_EQ(settings.defaultsFile, "/etc/mysql/debian.cnf");
    // Only --ssl-ca and --ssl-verify-server-cert were given, appearing as the CA path and the
    // final true. The leading flag stays false and the two other strings stay empty.
    EXPECT_EQ(settings.tls, (TlsSettings{false, "ca.pem", "", "", true}));
    // An explicit 0 is kept rather than replaced by the 60-second default.
    EXPECT_EQ(settings.lockWaitTimeoutSeconds, 0u);
}

}  // namespace
}  // namespace zrk::cli
