// The metrics file for node_exporter: its text and how it replaces the old one.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/metrics.h"
#include "tests/settings/ordinary_user.h"

namespace zrk::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Builds one pass with `healthy` Ok tables named t0, t1, … followed by `others` in their given
// order. With healthy 3 the names are t0, t1 and t2.
PassReport pass(Operation operation, const std::string& database, std::size_t healthy,
                std::vector<TableReport> others) {
    PassReport report{operation, database, {}};
    for (std::size_t i = 0; i < healthy; ++i) report.add({"t" + std::to_string(i), {}, Outcome::Ok, ""}, false);
    for (TableReport& table : others) report.add(std::move(table), false);
    return report;
}

// One check pass on "dükkân" (3 ok, 1 repaired, 1 damaged) and one database that failed. The
// damaged table's name holds double quotes so that label escaping is exercised.
RunRecord sampleRun() {
    RunRecord run;
    run.passes.push_back(pass(Operation::Check, "dükkân", 3,
                              {{"bozuk", {}, Outcome::Repaired, ""}, {"kötü \"tablo\"", {}, Outcome::Damaged, "Corrupt"}}));
    run.databases = {"dükkân", "ulaşılmaz"};
    run.databaseErrors.push_back({"ulaşılmaz", "SQL Error: Access denied"});
    // finished is 1765500000123 ms after the epoch and started is 2500 ms earlier. The text
    // renders these as an end timestamp of 1765500000.123 and a duration of 2.5 seconds.
    run.finished = WallClock::time_point(std::chrono::milliseconds(1765500000123));
    run.started = run.finished - std::chrono::milliseconds(2500);
    return run;
}

TEST(MetricsText, CountsPerDatabaseOperationAndOutcomeAndTheRunsFigures) {
    // The second argument is the exit code written as zrktamir_run_exit_code.
    const std::string text = metricsText(sampleRun(), 2);
    // Every outcome gets a sample even at 0, and only the damaged table counts in
    // zrktamir_problem_tables. Its quotes come out backslash-escaped inside the label.
    for (const char* line : {
             "zrktamir_tables{database=\"dükkân\",operation=\"check\",outcome=\"ok\"} 3\n",
             "zrktamir_tables{database=\"dükkân\",operation=\"check\",outcome=\"repaired\"} 1\n",
             "zrktamir_tables{database=\"dükkân\",operation=\"check\",outcome=\"damaged\"} 1\n",
             "zrktamir_tables{database=\"dükkân\",operation=\"check\",outcome=\"problem\"} 0\n",
             "zrktamir_tables{database=\"dükkân\",operation=\"check\",outcome=\"not_checked\"} 0\n",
             "zrktamir_problem_tables{database=\"dükkân\",operation=\"check\"} 1\n",
             "zrktamir_problem_table{database=\"dükkân\",operation=\"check\",table=\"kötü \\\"tablo\\\"\",outcome=\"damaged\"} 1\n",
             "zrktamir_database_failed{database=\"dükkân\"} 0\n",
             "zrktamir_database_failed{database=\"ulaşılmaz\"} 1\n",
             "zrktamir_run_duration_seconds 2.5\n",
             "zrktamir_run_exit_code 2\n",
             "zrktamir_run_end_timestamp_seconds 1765500000.123\n",
         })
        EXPECT_THAT(text, HasSubstr(line));
    EXPECT_THAT(text, Not(HasSubstr("table=\"bozuk\""))) << "a repaired table needs no attention";
}

TEST(MetricsText, AllDatabasesThatCouldNotBeListedAreOneFailureNotTheSettingsDatabase) {
    RunRecord run;
    // With allDatabases set and no database ever listed, the run's error stands for a failed
    // listing of the databases.
    run.allDatabases = true;
    run.error = "Bağlantı Hatası !!!";
    const std::string text = metricsText(run, 2);
    // That failure is labelled "*" rather than with an empty database name.
    EXPECT_THAT(text, HasSubstr("zrktamir_database_failed{database=\"*\"} 1\n"));
    EXPECT_THAT(text, Not(HasSubstr("zrktamir_database_failed{database=\"\"")));
    // The explanation of the exit codes is still written when the run failed before any pass.
    EXPECT_THAT(text, HasSubstr("130 stopped by SIGINT, 143 stopped by SIGTERM"));
}

// What node_exporter's parser insists on: a HELP and a TYPE line before each
// family's samples, every sample of a family together, names prefixed.
TEST(MetricsText, EveryFamilyIsDeclaredOnceBeforeItsSamplesAndNamesArePrefixed) {
    std::istringstream lines(metricsText(sampleRun(), 2));
    std::string line;
    std::string current;
    std::vector<std::string> seen;
    while (std::getline(lines, line)) {
        // A blank line anywhere fails at once.
        ASSERT_FALSE(line.empty());
        // A HELP line opens a family. Its name runs from index 7 up to the next space, must not
        // have been seen before, and the very next line must declare it a gauge.
        if (line.rfind("# HELP ", 0) == 0) {
            current = line.substr(7, line.find(' ', 7) - 7);
            EXPECT_EQ(std::count(seen.begin(), seen.end(), current), 0) << current;
            seen.push_back(current);
            ASSERT_TRUE(std::getline(lines, line));
            EXPECT_EQ(line.rfind("# TYPE " + current + " gauge", 0), 0u) << line;
            continue;
        }
        // A sample's metric name ends at its first '{' or space, so "zrktamir_run_exit_code 2"
        // gives "zrktamir_run_exit_code". It must match the family opened last, so a family's
        // samples cannot be split.
        const std::string name = line.substr(0, line.find_first_of("{ "));
        EXPECT_EQ(name, current) << line;
        EXPECT_EQ(name.rfind("zrktamir_", 0), 0u) << line;
    }
    // The seven families are tables, problem_tables, problem_table, database_failed,
    // run_duration_seconds, run_exit_code and run_end_timestamp_seconds.
    EXPECT_EQ(seen.size(), 7u);
}

class MetricsFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name carries the process id, so test processes running side by side do not
        // share a folder. TearDown removes it with everything in it.
        folder_ = std::filesystem::temp_directory_path() / ("zrk-metrics-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path folder_;
};

TEST_F(MetricsFile, IsRenamedIntoPlaceReadableByTheCollectorAndLeavesNoTemporaryFile) {
    const std::filesystem::path file = folder_ / "zrktamir.prom";
    std::ofstream(file) << "eski\n";
    // A reader that opened the old file keeps reading the old content: the
    // new one arrives under a new inode, never written over the old.
    std::ifstream reader(file);
    // The inode before writing. A rename puts a new inode under the name, while writing in place
    // would keep this one.
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    writeMetricsFile(file, sampleRun(), 2);

    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    std::string old;
    // The reader opened earlier still yields the old line from the old inode.
    std::getline(reader, old);
    EXPECT_EQ(old, "eski");
    std::stringstream content;
    content << std::ifstream(file).rdbuf();
    EXPECT_EQ(content.str(), metricsText(sampleRun(), 2));
    // Exactly one entry remains, so no temporary file used for the replacement is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), std::filesystem::directory_iterator()), 1);
}

TEST_F(MetricsFile, ANewFileIsReadableByOthers) {
    const std::filesystem::path file = folder_ / "yeni.prom";
    writeMetricsFile(file, sampleRun(), 2);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Only the permission bits are compared. 0644 lets the collector, running under another
    // account, read the file.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// The folder belongs to the collector's account ("nobody" when we are root),
// which links our file's name to a file of ours: the link is replaced, the
// file it points at stays as it was.
TEST_F(MetricsFile, ALinkPlantedInTheFolderIsReplacedNeverItsTarget) {
    using settings::testing::giveToOrdinaryUser;
    const std::filesystem::path collectorFolder = folder_ / "textfile";
    std::filesystem::create_directory(collectorFolder);
    giveToOrdinaryUser(collectorFolder);
    const std::filesystem::path precious = folder_ / "bashrc";
    std::ofstream(precious) << "kıymetli\n";
    std::filesystem::permissions(precious, std::filesystem::perms(0600));
    const std::filesystem::path file = collectorFolder / "zrktamir.prom";
    // runAsOrdinaryUser returns an empty string on success. The link is thus made by the folder's
    // owner, not by this process.
    ASSERT_EQ(settings::testing::runAsOrdinaryUser([&] { std::filesystem::create_symlink(precious, file); }), "");

    writeMetricsFile(file, sampleRun(), 2);

    std::stringstream kept;
    kept << std::ifstream(precious).rdbuf();
    EXPECT_EQ(kept.str(), "kıymetli\n");
    // The link's target keeps both its content and its 0600 mode.
    EXPECT_EQ(std::filesystem::status(precious).permissions(), std::filesystem::perms(0600));
    ASSERT_FALSE(std::filesystem::is_symlink(file));
    struct stat info {};
    // lstat looks at the name itself. A regular file owned by our effective user, with mode 0644,
    // must now sit where the link was.
    ASSERT_EQ(::lstat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    std::stringstream content;
    content << std::ifstream(file).rdbuf();
    EXPECT_EQ(content.str(), metricsText(sampleRun(), 2));
}

// The collector's account owns a folder above ours and swaps our folder for
// a link to a folder of root's: the link is not followed, nothing lands there.
TEST_F(MetricsFile, AFolderSwappedForALinkByTheOwnerOfItsParentIsNotFollowed) {
    if (!settings::testing::runningAsRoot()) GTEST_SKIP() << "needs root, to act as the collector's account";
    namespace fs = std::filesystem;
    const fs::path theirs = folder_ / "prometheus";
    fs::create_directories(theirs / "node-exporter");
    settings::testing::giveToOrdinaryUser(theirs);
    const fs::path rootOnly = folder_ / "etc";
    fs::create_directory(rootOnly);
    fs::permissions(rootOnly, fs::perms(0700));
    // Acting as the owner of `theirs`, the ordinary user moves the real folder aside and puts a
    // link to the root-only folder in its place.
    ASSERT_EQ(settings::testing::runAsOrdinaryUser([&] {
                  fs::rename(theirs / "node-exporter", theirs / "moved");
                  fs::create_directory_symlink(rootOnly, theirs / "node-exporter");
              }),
              "");

    const fs::path file = theirs / "node-exporter" / "zrktamir.prom";
    // The write must throw; reaching FAIL means it went through the link. The message names the
    // file and then the folder that turned out to be a link.
    try {
        writeMetricsFile(file, sampleRun(), 2);
        FAIL() << "written through the link";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Ölçüm dosyası yazılamadı: " + file.string() +
                      ": başka bir kullanıcının koymuş olabileceği bir bağlantı izlenmedi: " +
                      (theirs / "node-exporter").string());
    }
    // Neither the link's target nor the moved-aside folder may have received any file.
    EXPECT_TRUE(fs::is_empty(rootOnly));
    EXPECT_TRUE(fs::is_empty(theirs / "moved"));
}

// "link/.." is the folder the path names, not the parent of where the link leads.
TEST_F(MetricsFile, DotDotAfterALinkIsTakenAsWritten) {
    namespace fs = std::filesystem;
    fs::create_directories(folder_ / "deep" / "target");
    fs::create_directory_symlink(folder_ / "deep" / "target", folder_ / "link");
    writeMetricsFile(folder_ / "link" / ".." / "zrktamir.prom", sampleRun(), 2);
    // ".." is resolved against the path as written. folder_/link/.. is folder_ itself, so the file
    // lands there and not in deep.
    EXPECT_TRUE(fs::exists(folder_ / "zrktamir.prom"));
    EXPECT_FALSE(fs::exists(folder_ / "deep" / "zrktamir.prom"));
}

TEST_F(MetricsFile, AFolderThatDoesNotExistIsAnErrorNamingTheFile) {
    const std::filesystem::path file = folder_ / "yok" / "zrktamir.prom";
    try {
        writeMetricsFile(file, sampleRun(), 2);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        // Only the full path of the file is required in the message, not any particular wording.
        EXPECT_THAT(error.what(), HasSubstr(file.string()));
    }
}

}  // namespace
}  // namespace zrk::cli
