// zrktamir-cli repairing tables of the tests' own server, which runs on this
// machine: the copy before each repair comes from the server's own data
// folder, and the counts of a partitioned table are the whole table's.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/cli/cli_fixture.h"
#include "tests/support/data_folder.h"

namespace zrk::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Sixteen rows over three partitions: 1-4, 5-9 and 10-16.
void createPartitionedTable(ScratchDatabase& db) {
    db.exec("CREATE TABLE parcali (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=MyISAM PARTITION BY RANGE (id) "
            "(PARTITION p0 VALUES LESS THAN (5), PARTITION p1 VALUES LESS THAN (10), PARTITION p2 VALUES LESS THAN MAXVALUE)");
    db.exec("INSERT INTO parcali SELECT seq, CONCAT('satır ', seq) FROM seq_1_to_16");
}

// The MyISAM index header's row counter (eight bytes, big-endian, at 28) one lower.
void lowerRowCount(const fs::path& indexFile) {
    std::fstream file(indexFile, std::ios::in | std::ios::out | std::ios::binary);
    char bytes[8];
    file.seekg(28);
    file.read(bytes, 8);
    for (int i = 7; i >= 0 && bytes[i]-- == 0; --i) {
    }
    file.seekp(28);
    file.write(bytes, 8);
    ASSERT_TRUE(file.good()) << indexFile;
}

// The table's files in the server's data folder (plain ASCII names need no encoding).
fs::path fileOf(const ScratchDatabase& db, const std::string& name) { return testServer()->dataDir / db.name() / name; }

// Run as root on the server's machine with no settings file beside the
// program: the copy comes from the server's @@datadir, never from the
// default DB_YOLU, a Windows path.
TEST_F(CliEndToEnd, WithoutASettingsFileTheCopyIsTakenFromTheServersOwnDataFolder) {
    db().createTable("bozuk", "MyISAM");
    db().corruptRowCount("bozuk", "MyISAM");
    const fs::path programFolder = fs::path(files().settings()).parent_path() / "program";
    fs::create_directories(programFolder);
    const fs::path program = programFolder / "zrktamir-cli";
    fs::copy_file(ZRK_CLI_PATH, program);

    const ChildResult result = runProgram(
        program.string(), {"--host", "127.0.0.1", "--port", std::to_string(testServer()->port), "--user",
                           testServer()->user, "--password-file", files().passwordFile(), "--database", db().name(),
                           "--yes", "check"});

    EXPECT_EQ(result.exitCode, 0) << result.err << result.out;
    EXPECT_FALSE(fs::exists(programFolder / "Ayarlar")) << "run without a settings file";
    EXPECT_THAT(result.out, HasSubstr("[repaired] " + db().name() + ".bozuk (check, repair, check)\n"));
    EXPECT_THAT(result.out, HasSubstr("    satır sayacı düzeltildi (11 -> 10), veri kaybı yok\n"));
    EXPECT_THAT(result.out + result.err, Not(HasSubstr("Program Files")));
    const std::string label = "    yedek: ";
    const std::size_t at = result.out.find(label + (programFolder / "Yedek").string() + "/");
    ASSERT_NE(at, std::string::npos) << result.out;
    const std::size_t start = at + label.size();
    const fs::path copy = result.out.substr(start, result.out.find('\n', start) - start);
    EXPECT_EQ(copy.filename(), db().name());
    EXPECT_EQ(bytesOf(copy / "bozuk.MYD"), bytesOf(fileOf(db(), "bozuk.MYD")));
    EXPECT_TRUE(fs::exists(copy / "bozuk.MYI"));
    EXPECT_TRUE(db().checkIsOk("bozuk"));
}

// A crash emptied one partition's data file, and a later partition holds a
// row more than its counter says: the repair prints a line per changed
// partition, "from 5 to 0" and then "from 6 to 7". The table as a whole lost
// the emptied partition's rows, and the run says so.
TEST_F(CliEndToEnd, APartitionEmptiedBesideARaisedCountIsALossOfTheWholeTable) {
    createPartitionedTable(db());
    db().exec("FLUSH TABLES");
    fs::resize_file(fileOf(db(), "parcali#P#p1.MYD"), 0);
    lowerRowCount(fileOf(db(), "parcali#P#p2.MYI"));
    db().exec("FLUSH TABLES");

    const ChildResult result = cli({"check", "--yes", "--format", "json"});

    EXPECT_EQ(result.exitCode, 1) << result.err << result.out;
    const Json table = parsed(result)["passes"][0]["tables"][0];
    EXPECT_EQ(table["outcome"], "repaired") << table.dump();
    EXPECT_EQ(table["row_loss"], "lost") << table.dump();
    // The copy's headers: 4 + 5 + 6 rows; after the repair 4 + 0 + 7.
    EXPECT_EQ(table["rows_before"], 15);
    EXPECT_EQ(table["rows_after"], 11);
    const std::string evidence = table["row_loss_evidence"].get<std::string>();
    EXPECT_THAT(evidence, HasSubstr("kopyadaki 3 bölümün dizin başlıkları 15 satır"));
    EXPECT_THAT(evidence, HasSubstr("parcali#P#p1.MYD 0 bayt"));
    EXPECT_THAT(evidence, Not(HasSubstr("yok")));
    ASSERT_TRUE(table["backup"].is_string()) << table.dump();
    const fs::path copy = table["backup"].get<std::string>();
    for (const char* name : {"parcali.frm", "parcali.par", "parcali#P#p0.MYD", "parcali#P#p1.MYI", "parcali#P#p2.MYD"})
        EXPECT_TRUE(fs::exists(copy / name)) << name;
    EXPECT_EQ(db().rows("SELECT COUNT(*) FROM parcali").at(0).at(0), "11");
}

// Two partitions' files swapped, as the server's own tests build a table
// that needs an upgrade: the check says "Upgrade required" and sets no
// crashed mark. The copy is the original, and a plain REPAIR moves every
// row back into its partition.
TEST_F(CliEndToEnd, ATableTheCheckAsksToUpgradeIsRepairedWithACopyAndKeepsEveryRow) {
    createPartitionedTable(db());
    db().exec("FLUSH TABLES");
    for (const char* extension : {".MYD", ".MYI"}) {
        const fs::path p0 = fileOf(db(), std::string("parcali#P#p0") + extension);
        const fs::path p1 = fileOf(db(), std::string("parcali#P#p1") + extension);
        const fs::path aside = fileOf(db(), std::string("swap") + extension);
        fs::rename(p0, aside);
        fs::rename(p1, p0);
        fs::rename(aside, p1);
    }
    db().exec("FLUSH TABLES");
    const std::string swappedP0 = bytesOf(fileOf(db(), "parcali#P#p0.MYD"));

    const ChildResult result = cli({"check", "--yes", "--format", "json"});

    EXPECT_EQ(result.exitCode, 0) << result.err << result.out;
    const Json table = parsed(result)["passes"][0]["tables"][0];
    EXPECT_THAT(table["statements"][0]["rows"].dump(), HasSubstr("Upgrade required"));
    EXPECT_EQ(table["outcome"], "repaired") << table.dump();
    EXPECT_EQ(table["statements"][1]["statement"], "repair table `parcali`") << "a plain REPAIR, no USE_FRM";
    EXPECT_EQ(table["row_loss"], "none") << table.dump();
    EXPECT_EQ(table["no_backup"], nullptr) << table.dump();
    ASSERT_TRUE(table["backup"].is_string()) << table.dump();
    EXPECT_EQ(bytesOf(fs::path(table["backup"].get<std::string>()) / "parcali#P#p0.MYD"), swappedP0);
    EXPECT_EQ(db().rows("SELECT COUNT(*) FROM parcali").at(0).at(0), "16");
    EXPECT_EQ(db().rows("SELECT v FROM parcali WHERE id = 2").at(0).at(0), "satır 2") << "found in its partition";
    EXPECT_TRUE(db().checkIsOk("parcali"));
}

// A table saved by MySQL 4.1, from the server's own test data, placed into
// the database's folder: the check asks for an upgrade, and a plain REPAIR
// keeps both of its rows (USE_FRM would keep one).
TEST_F(CliEndToEnd, AMySql41TableIsRepairedPlainlyWithACopyAndKeepsBothRows) {
    const fs::path saved = "/usr/share/mysql/mysql-test/std_data";
    if (!fs::exists(saved / "bug36055.MYD")) {
        if (onCi()) FAIL() << "mariadb-test is not installed";
        GTEST_SKIP() << "mariadb-test is not installed";
    }
    for (const char* extension : {".frm", ".MYD", ".MYI"})
        fs::copy_file(saved / (std::string("bug36055") + extension), fileOf(db(), std::string("eski") + extension));
    db().exec("FLUSH TABLES");

    const ChildResult result = cli({"check", "--yes", "--format", "json"});

    EXPECT_EQ(result.exitCode, 0) << result.err << result.out;
    const Json table = parsed(result)["passes"][0]["tables"][0];
    EXPECT_THAT(table["statements"][0]["rows"].dump(), HasSubstr("Upgrade required"));
    EXPECT_EQ(table["outcome"], "repaired") << table.dump();
    EXPECT_EQ(table["statements"][1]["statement"], "repair table `eski`");
    ASSERT_TRUE(table["backup"].is_string()) << table.dump();
    EXPECT_EQ(bytesOf(fs::path(table["backup"].get<std::string>()) / "eski.MYD"), bytesOf(saved / "bug36055.MYD"));
    EXPECT_EQ(db().rows("SELECT id FROM eski ORDER BY id"), (Rows{{"1"}, {"2"}}));
}

// A table whose data file is gone: the check cannot open it and sets no
// crashed mark, so what is left of its files is copied as it is, and the
// table is reported with the server's own words, not as reached by another session.
TEST_F(CliEndToEnd, ATableWithoutItsDataFileIsCopiedAsItIsAndReportedInTheServersWords) {
    db().createTable("verisiz", "MyISAM");
    db().exec("FLUSH TABLES");
    fs::remove(fileOf(db(), "verisiz.MYD"));

    const ChildResult result = cli({"check", "--yes", "--format", "json"});

    EXPECT_EQ(result.exitCode, 1) << result.err << result.out;
    const Json table = parsed(result)["passes"][0]["tables"][0];
    EXPECT_EQ(table["outcome"], "problem") << table.dump();
    EXPECT_THAT(table["problem"].get<std::string>(), HasSubstr("verisiz.MYD' not found")) << table.dump();
    EXPECT_EQ(table["no_backup"], nullptr) << table.dump();
    ASSERT_TRUE(table["backup"].is_string()) << table.dump();
    const fs::path copy = table["backup"].get<std::string>();
    EXPECT_EQ(bytesOf(copy / "verisiz.frm"), bytesOf(fileOf(db(), "verisiz.frm")));
    EXPECT_TRUE(fs::exists(copy / "verisiz.MYI"));
    EXPECT_EQ(table["statements"][1]["statement"], "repair table `verisiz`") << "a plain REPAIR first";
}

// "mysqld-5" opens the folder DB_YOLU names; its default names none on this
// machine and is never taken for a path here.
TEST(CliWithoutSettings, APrivateServerNeedsADataFolderGivenAndTheDefaultIsNotOne) {
    TempFolder folder("zrk-cli-nosettings");
    const fs::path program = folder.path() / "zrktamir-cli";
    fs::copy_file(ZRK_CLI_PATH, program);

    const ChildResult result =
        runProgram(program.string(), {"--protocol", "mysqld-5", "--database", "shop", "--yes", "check"});

    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_THAT(result.err, HasSubstr("mysqld-5 için veri klasörü (DB_YOLU) verilmedi")) << result.err;
    EXPECT_THAT(result.err, Not(HasSubstr("Program Files")));
}

}  // namespace
}  // namespace zrk::test
