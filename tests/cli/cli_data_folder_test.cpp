// zrktamir-cli on a stopped data folder through "mysqld-5", as an administrator
// would run it when the server is down.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "tests/cli/child_process.h"
#include "tests/support/data_folder.h"

namespace zrk::test {
namespace {

using ::testing::HasSubstr;

TEST(CliDataFolder, RepairsADamagedTableOfAStoppedFolderAndLeavesNoServer) {
    DataFolder folder;
    {
        FolderServer server(folder.path());
        server.exec("CREATE DATABASE shop");
        server.exec("CREATE TABLE shop.orders (id INT PRIMARY KEY) ENGINE=MyISAM");
        server.exec("INSERT INTO shop.orders VALUES (1), (2), (3)");
        server.exec("CREATE TABLE shop.items (id INT PRIMARY KEY) ENGINE=MyISAM");
    }
    corruptRowCount(folder.path() / "shop" / "orders.MYI");
    TempFolder files("zrk-cli-folder");
    const auto settings = files.path() / "ZRK-WIN32.INI";
    std::ofstream(settings) << "[SECURITY]\r\nDB_SERVER=elsewhere.invalid\r\n";

    // --jobs 2 is accepted; the folder still gets one private server.
    const ChildResult result = runProgram(
        ZRK_CLI_PATH, {"--settings", settings.string(), "--protocol", "mysqld-5", "--data-dir", folder.path().string(),
                       "--backup-dir", (files.path() / "yedek").string(), "--database", "shop", "check", "--yes",
                       "--jobs", "2"});

    // The raised row counter makes the repair report a row fewer, yet the data file is whole: exit 0.
    EXPECT_EQ(result.exitCode, 0) << result.err << result.out;
    EXPECT_THAT(result.out, HasSubstr("[repaired] shop.orders (check, repair, check)\n"));
    EXPECT_THAT(result.out, HasSubstr("    yedek: " + (files.path() / "yedek").string() + "/"));
    EXPECT_THAT(result.out, HasSubstr("    satır sayacı düzeltildi (4 -> 3), veri kaybı yok\n"));
    EXPECT_THAT(result.out, HasSubstr("[ok] shop.items (check)\n"));
    EXPECT_EQ(serverProcessesOn(folder.path()), std::vector<pid_t>{});

    FolderServer normal(folder.path());
    const Rows check = normal.rows("CHECK TABLE shop.orders");
    ASSERT_FALSE(check.empty());
    EXPECT_EQ(check.back().at(3), "OK");
    EXPECT_EQ(normal.rows("SELECT COUNT(*) FROM shop.orders").at(0).at(0), "3");
}

// The index file lost and rows of the data file overwritten: the USE_FRM
// repair counts "from 0", so nothing says how many rows there were. The rows
// it skipped must not end as "Kontrol Başarılı." and exit 0.
TEST(CliDataFolder, AUseFrmRepairThatSkippedRowsSaysRowLossIsUnknownAndExitsOne) {
    DataFolder folder;
    {
        FolderServer server(folder.path());
        server.exec("CREATE DATABASE shop");
        server.exec("USE shop");  // the sequence engine's tables are found in the current database
        server.exec("CREATE TABLE shop.orders (id INT PRIMARY KEY, v VARCHAR(40)) ENGINE=MyISAM");
        server.exec("INSERT INTO shop.orders SELECT seq, CONCAT('row ', seq) FROM seq_1_to_2000");
    }
    const auto table = folder.path() / "shop" / "orders";
    std::filesystem::remove(table.string() + ".MYI");
    {
        std::fstream data(table.string() + ".MYD", std::ios::in | std::ios::out | std::ios::binary);
        data.seekp(20000);
        data << std::string(200, '\x5a');
        ASSERT_TRUE(data.good());
    }
    TempFolder files("zrk-cli-folder");
    const auto settings = files.path() / "ZRK-WIN32.INI";
    std::ofstream(settings) << "[SECURITY]\r\nDB_SERVER=elsewhere.invalid\r\n";

    const ChildResult result = runProgram(
        ZRK_CLI_PATH, {"--settings", settings.string(), "--protocol", "mysqld-5", "--data-dir", folder.path().string(),
                       "--backup-dir", (files.path() / "yedek").string(), "--database", "shop", "check", "--yes"});

    EXPECT_EQ(result.exitCode, 1) << result.err << result.out;
    EXPECT_THAT(result.out, HasSubstr("[repaired] shop.orders (check, repair, check)\n"));
    EXPECT_THAT(result.out, HasSubstr("    satır sayısı: ? -> "));
    EXPECT_THAT(result.out, HasSubstr("(satır kaybı bilinmiyor: onarımdan önceki satır sayısı bilinmiyor; "));
    EXPECT_THAT(result.out, HasSubstr("Skipped"));
    EXPECT_THAT(result.out, HasSubstr("\nKontrol tamamlandı.\nSatır kaybeden tablolar:\nshop.orders: satır kaybı bilinmiyor: "));
    EXPECT_THAT(result.out, ::testing::Not(HasSubstr("Kontrol Başarılı.")));
}

}  // namespace
}  // namespace zrk::test
