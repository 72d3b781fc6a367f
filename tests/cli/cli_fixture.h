/*
 * Each CliEndToEnd test gets a fresh temporary folder holding a password file (written at
 * construction) and a settings file naming the tests' server and a new scratch database. SetUp
 * builds them in that order, because writeSettings needs both the folder and the database name.
 * cli() puts the two files' options in front of the caller's arguments, runs the built program,
 * and hands back its exit code and output. parsed() turns stdout into JSON. createBrokenView()
 * leaves a view in the scratch database whose base table has been dropped.
 */
#pragma once
// The built zrktamir-cli against the tests' MariaDB server: a scratch
// database, a settings file and a password file for each test.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "settings/durable_file.h"
#include "tests/cli/child_process.h"
#include "tests/support/test_server.h"

namespace zrk::test {

using Json = nlohmann::json;

// A folder with a settings file and a password file, removed afterwards.
class CliFiles {
public:
    CliFiles() {
        // The counter is static and atomic, and it is joined to the process id, so names stay
        // unique across fixtures in one process and across test processes running at once: pid
        // 4242 gives zrk-cli-e2e-4242-0, then zrk-cli-e2e-4242-1.
        static std::atomic<int> counter{0};
        folder_ = std::filesystem::temp_directory_path() /
                  ("zrk-cli-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(folder_);
        writePassword(testServer()->password);
    }
    ~CliFiles() {
        std::error_code ignored;
        // The error_code overload reports a failed removal through `ignored` instead of throwing
        // from the destructor.
        std::filesystem::remove_all(folder_, ignored);
    }
    CliFiles(const CliFiles&) = delete;
    CliFiles& operator=(const CliFiles&) = delete;

    void writeSettings(const std::string& host, const std::string& database, const std::string& extra = "",
                       const std::string& user = testServer()->user) const {
        // Binary mode keeps the CRLF line ends byte for byte, and `extra` is appended after
        // DB_TYPE as it is, so it must bring its own line ends.
        std::ofstream(settings(), std::ios::binary) << "[SECURITY]\r\nDB_SERVER=" << host << "\r\nUSERNAME="
                                                    << user << "\r\nDB_NAME=" << database
                                                    << "\r\nDB_TYPE=mysql-5\r\n" << extra;
    }
    void writePassword(const std::string& password) const {
        // Readable by its owner alone, in mode bits or in an ACL.
        settings::replaceFileContents(passwordFile(), password + "\n", 0600);
    }
    std::string settings() const { return (folder_ / "ZRK-WIN32.INI").string(); }
    std::string passwordFile() const { return (folder_ / "parola").string(); }

private:
    std::filesystem::path folder_;
};

class CliEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ZRK_REQUIRE_SERVER();
        files_ = std::make_unique<CliFiles>();
        database_ = std::make_unique<ScratchDatabase>("zrk_cli");
        files_->writeSettings(testServer()->hostWithPort(), database_->name());
    }

    ScratchDatabase& db() { return *database_; }
    CliFiles& files() { return *files_; }

    // The program's arguments with this test's settings and password files.
    std::vector<std::string> withFiles(const std::vector<std::string>& arguments) const {
        // The file options come first, so the caller's command and its options follow them.
        std::vector<std::string> all{"--settings", files_->settings(), "--password-file", files_->passwordFile()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return all;
    }
    ChildResult cli(const std::vector<std::string>& arguments) const { return runProgram(ZRK_CLI_PATH, withFiles(arguments)); }

    static Json parsed(const ChildResult& result) {
        try {
            return Json::parse(result.out);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "stdout is not one JSON document: " << error.what() << "\n" << result.out;
            // The failure is recorded and an empty document is returned, so the test goes on to
            // its own checks instead of stopping here.
            return Json();
        }
    }

    // The view is created while its base table exists, then the table is dropped, leaving a view
    // that refers to a missing table.
    void createBrokenView(const std::string& view) {
        db().exec("CREATE TABLE base_of_view (id INT)");
        db().exec("CREATE VIEW `" + view + "` AS SELECT id FROM base_of_view");
        db().exec("DROP TABLE base_of_view");
    }

private:
    std::unique_ptr<CliFiles> files_;
    std::unique_ptr<ScratchDatabase> database_;
};

}  // namespace zrk::test
