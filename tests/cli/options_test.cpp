// The command line of zrktamir-cli and how it overrides the settings file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/options.h"
#include "cli/run.h"

namespace zrk::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct AcceptedCase {
    std::vector<std::string> arguments;
    CliOptions expected;
};

CliOptions with(Command command, void (*change)(CliOptions&) = nullptr) {
    CliOptions options;
    options.command = command;
    if (change != nullptr) change(options);
    return options;
}

std::string joined(const std::vector<std::string>& arguments) {
    std::string text;
    for (const auto& argument : arguments) text += (text.empty() ? "" : " ") + argument;
    return text;
}

void PrintTo(const AcceptedCase& c, std::ostream* os) { *os << '"' << joined(c.arguments) << '"'; }

class Accepted : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(Accepted, ParsesIntoOptions) {
    const ParsedCommandLine parsed = parseCommandLine(GetParam().arguments);
    ASSERT_TRUE(parsed.options.has_value()) << parsed.err;
    EXPECT_EQ(*parsed.options, GetParam().expected);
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
                                                                     o.yes = true;
                                                                     o.noAnalyze = true;
                                                                 })},
        // Options may also follow the command.
        AcceptedCase{{"check", "-y", "-j", "4", "--format", "json"}, with(Command::Check,
                                                                        [](CliOptions& o) {
                                                                            o.yes = true;
                                                                            o.jobs = 4;
                                                                            o.format = Format::Json;
                                                                        })},
        AcceptedCase{{"--settings", "/etc/zrk.ini", "--host", "[::1]:3307", "--port", "3308", "--user", "yedek",
                      "--database", "Müşteri", "--protocol", "mysqld-5", "--data-dir", "/var/lib/mysql",
                      "--password-file", "/root/.zrk-parola", "check"},
                     with(Command::Check,
                          [](CliOptions& o) {
                              o.settingsFile = "/etc/zrk.ini";
                              o.host = "[::1]:3307";
                              o.port = 3308;
                              o.user = "yedek";
                              o.database = "Müşteri";
                              o.protocol = "mysqld-5";
                              o.dataDir = "/var/lib/mysql";
                              o.passwordFile = "/root/.zrk-parola";
                          })},
        AcceptedCase{{"--password", "check"}, with(Command::Check, [](CliOptions& o) { o.askPassword = true; })},
        AcceptedCase{{"check", "--password"}, with(Command::Check, [](CliOptions& o) { o.askPassword = true; })}));

struct RefusedCase {
    std::vector<std::string> arguments;
    const char* says;  // part of the message on stderr
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << '"' << joined(c.arguments) << '"'; }

class Refused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, ExitsWithTwoAndNeverEchoesAPassword) {
    const ParsedCommandLine parsed = parseCommandLine(GetParam().arguments);
    EXPECT_FALSE(parsed.options.has_value());
    EXPECT_EQ(parsed.exitCode, kExitFailed);
    EXPECT_THAT(parsed.err, HasSubstr(GetParam().says));
    EXPECT_THAT(parsed.err + parsed.out, Not(HasSubstr("Gizli-1")));
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, Refused,
    ::testing::Values(RefusedCase{{}, "komut"}, RefusedCase{{"repair"}, "repair"},
                      RefusedCase{{"check", "optimize"}, "optimize"}, RefusedCase{{"--jobs", "0", "check"}, "--jobs"},
                      RefusedCase{{"--jobs", "x", "check"}, "--jobs"}, RefusedCase{{"--port", "70000", "test"}, "--port"},
                      RefusedCase{{"--format", "xml", "check"}, "xml"}, RefusedCase{{"--unknown", "check"}, "--unknown"},
                      RefusedCase{{"--password=Gizli-1", "check"}, "--password değer almaz"},
                      RefusedCase{{"--password", "Gizli-1", "check"}, "--password değer almaz"},
                      RefusedCase{{"check", "--password", "Gizli-1"}, "--password değer almaz"},
                      RefusedCase{{"--password", "--password-file", "p", "check"}, "birlikte verilemez"}));

TEST(Help, DocumentsTheCommandsAndTheExitCodes) {
    const ParsedCommandLine parsed = parseCommandLine({"--help"});
    EXPECT_FALSE(parsed.options.has_value());
    EXPECT_EQ(parsed.exitCode, kExitOk);
    for (const char* text : {"test|check|optimize|analyze", "--password-file", "--yes", "--no-analyze", "--jobs",
                             "--format", "Çıkış kodları", "  0  ", "  1  ", "  2  "})
        EXPECT_THAT(parsed.out, HasSubstr(text));
}

struct OverrideCase {
    const char* storedHost;
    std::optional<std::string> host;
    std::optional<unsigned> port;
    const char* expectedHost;
};

void PrintTo(const OverrideCase& c, std::ostream* os) { *os << c.expectedHost; }

class HostOverride : public ::testing::TestWithParam<OverrideCase> {};

TEST_P(HostOverride, PortReplacesAnyPortTheHostCarries) {
    const auto& c = GetParam();
    settings::Settings stored;
    stored.dbServer = c.storedHost;
    CliOptions options;
    options.host = c.host;
    options.port = c.port;
    EXPECT_EQ(connectionSettingsFrom(options, stored).host, c.expectedHost);
}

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
    options.database = "KomutVT";
    options.user = "komutcu";
    options.dataDir = "/komut/data";
    const ConnectionSettings overridden = connectionSettingsFrom(options, stored);
    EXPECT_EQ(overridden.protocol, "mysqld-5");
    EXPECT_EQ(overridden.host, "komut");
    EXPECT_EQ(overridden.database, "KomutVT");
    EXPECT_EQ(overridden.user, "komutcu");
    EXPECT_EQ(overridden.dataDir, "/komut/data");
}

}  // namespace
}  // namespace zrk::cli
