// zrktamir-cli on the other databases' protocols: on a SQLite file
// ("sqlite-3") the test connects, read-only, and the passes' MySQL statements
// fail at the table list, reported as a failed run that says why; a
// connection attempt that waits on a silent server ends at the first SIGTERM.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "tests/cli/child_process.h"
#include "tests/support/data_folder.h"
#include "tests/support/local_port.h"

namespace zrk::test {
namespace {

using ::testing::HasSubstr;

class CliSqlite : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(settings_) << "[SECURITY]\r\nDB_SERVER=localhost\r\nPASSWORD=gizli-parola\r\n";
        // A real database, made by SQLite's own shell.
        const std::string make = "timeout 60 sqlite3 '" + database_.string() + "' 'create table defter (id integer)'";
        ASSERT_EQ(std::system(make.c_str()), 0) << "sqlite3 could not make the database";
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

TEST_F(CliSqlite, TestConnectsAndSaysTheFileIsOpenedReadOnly) {
    const ChildResult result = runProgram(ZRK_CLI_PATH, args({"test"}, database_));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out,
              "Bağlantı Başarılı\nDosya salt okunur açıldı: bu protokolde yalnız bağlantı testi yapılabilir.\n");
}

TEST_F(CliSqlite, AMistypedPathFailsAndCreatesNothing) {
    const ChildResult result = runProgram(ZRK_CLI_PATH, args({"test"}, folder_.path() / "defetr.db"));
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "Bağlantı Hatası !!!\nSQL Error: SQLite veritabanı açılamadı: unable to open database file\n");
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / "defetr.db"));
}

// The JSON's strings carry no control characters: the two lines of the
// dialog's message become one.
TEST_F(CliSqlite, AnEmptyFileIsRefusedAndTheJsonMessageIsOneLine) {
    const std::filesystem::path empty = folder_.path() / "bos.db";
    std::ofstream{empty};
    const ChildResult result = runProgram(ZRK_CLI_PATH, args({"test", "--format", "json"}, empty));
    EXPECT_EQ(result.exitCode, 2);
    const auto report = nlohmann::json::parse(result.out);
    EXPECT_EQ(report["connected"], false);
    EXPECT_EQ(report["message"],
              "Bağlantı Hatası !!! SQL Error: SQLite veritabanı açılamadı: dosya boş, bir SQLite veritabanı değil");
    EXPECT_EQ(std::filesystem::file_size(empty), 0u);
}

TEST_F(CliSqlite, CheckFailsAtTheTableListWithTheErrorInTheJson) {
    const std::string before = bytesOf(database_);
    const ChildResult result = runProgram(ZRK_CLI_PATH, args({"check", "--yes", "--format", "json"}, database_));
    EXPECT_EQ(result.exitCode, 2) << result.err;
    const auto report = nlohmann::json::parse(result.out);
    EXPECT_EQ(report["error"],
              "SQL Error: near \"show\": syntax error Bu protokolde yalnız bağlantı testi yapılabilir.");
    EXPECT_EQ(report["passes"], nlohmann::json::array());
    EXPECT_THAT(result.err,
                HasSubstr("SQL Error: near \"show\": syntax error\nBu protokolde yalnız bağlantı testi yapılabilir.\n"));
    EXPECT_THAT(result.out + result.err, ::testing::Not(HasSubstr("gizli-parola")));
    EXPECT_EQ(bytesOf(database_), before);
}

// "sybase" (TDS 5.0) on a port that accepts and never answers: FreeTDS's
// login does not end by itself; the first SIGTERM (what `timeout` sends) does.
TEST(CliConnectionAttempt, TheFirstSigtermEndsAnAttemptThatWaits) {
    TempFolder folder{"zrk-cli-silent"};
    const std::filesystem::path settings = folder.path() / "ZRK-WIN32.INI";
    std::ofstream(settings) << "[SECURITY]\r\nDB_SERVER=localhost\r\n";
    LocalPort silent(LocalPort::Mode::Silent);
    RunningProgram program(ZRK_CLI_PATH, {"--settings", settings.string(), "--protocol", "sybase", "--host",
                                          silent.host(), "--user", "sa", "test"});
    ASSERT_TRUE(silent.takeClient(std::chrono::seconds(30))) << "the attempt reached the port";
    program.signal(SIGTERM);
    // Should the program not end, it is killed after a while, and the test fails on the signal.
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread guard([&] {
        std::unique_lock lock(mutex);
        if (!ended.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) program.signal(SIGKILL);
    });
    const ChildResult result = program.wait();
    {
        const std::lock_guard lock(mutex);
        done = true;
    }
    ended.notify_all();
    guard.join();
    EXPECT_EQ(result.exitCode, 143) << result.err;
    EXPECT_EQ(result.err, "Bağlantı Hatası !!!\nBağlantı denemesi durduruldu.\n");
}

}  // namespace
}  // namespace zrk::test
