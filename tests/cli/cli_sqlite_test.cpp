// zrktamir-cli on a SQLite file ("sqlite-3"): the test connects; the passes'
// MySQL statements fail at the table list, reported as a failed run.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "tests/cli/child_process.h"
#include "tests/support/data_folder.h"

namespace zrk::test {
namespace {

using ::testing::HasSubstr;

class CliSqlite : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(settings_) << "[SECURITY]\r\nDB_SERVER=localhost\r\nPASSWORD=gizli-parola\r\n";
        std::ofstream{database_};  // an empty file is an empty SQLite database
    }
    std::vector<std::string> args(std::vector<std::string> command, const std::filesystem::path& database) const {
        std::vector<std::string> all = {"--settings", settings_.string(), "--protocol", "sqlite-3", "--database",
                                        database.string()};
        all.insert(all.end(), command.begin(), command.end());
        return all;
    }

    TempFolder folder_{"zrk-cli-sqlite"};
    std::filesystem::path settings_ = folder_.path() / "ZRK-WIN32.INI";
    std::filesystem::path database_ = folder_.path() / "defter.db";
};

TEST_F(CliSqlite, TestConnects) {
    const ChildResult result = runProgram(ZRK_CLI_PATH, args({"test"}, database_));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Bağlantı Başarılı\n");
}

TEST_F(CliSqlite, AMistypedPathFailsAndCreatesNothing) {
    const ChildResult result = runProgram(ZRK_CLI_PATH, args({"test"}, folder_.path() / "defetr.db"));
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "Bağlantı Hatası !!!\nSQL Error: unable to open database file\n");
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / "defetr.db"));
}

TEST_F(CliSqlite, CheckFailsAtTheTableListWithTheErrorInTheJson) {
    const ChildResult result = runProgram(ZRK_CLI_PATH, args({"check", "--yes", "--format", "json"}, database_));
    EXPECT_EQ(result.exitCode, 2) << result.err;
    const auto report = nlohmann::json::parse(result.out);
    EXPECT_EQ(report["error"], "SQL Error: near \"show\": syntax error");
    EXPECT_EQ(report["passes"], nlohmann::json::array());
    EXPECT_THAT(result.err, HasSubstr("SQL Error: near \"show\": syntax error"));
    EXPECT_THAT(result.out + result.err, ::testing::Not(HasSubstr("gizli-parola")));
    EXPECT_EQ(std::filesystem::file_size(database_), 0u);
}

}  // namespace
}  // namespace zrk::test
