// zrktamir-cli on a stopped data folder through "mysqld-5", as an administrator
// would run it when the server is down.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mysql.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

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
// The private server's socket, read from its command line.
std::string socketOf(pid_t server) {
    std::ifstream in("/proc/" + std::to_string(server) + "/cmdline", std::ios::binary);
    std::string argument;
    while (std::getline(in, argument, '\0'))
        if (argument.starts_with("--socket=")) return argument.substr(9);
    return {};
}

// SIGHUP (a closed terminal, an ended ssh session) stops a run as SIGTERM
// does: a REPAIR in hand runs to its end on the private server, which is
// stopped only after it, and the run reports what it did.
TEST(CliDataFolder, SighupLetsTheRepairInHandFinishBeforeThePrivateServerStops) {
    DataFolder folder;
    {
        FolderServer server(folder.path());
        server.exec("CREATE DATABASE shop");
        server.exec("CREATE TABLE shop.orders (id INT PRIMARY KEY, v VARCHAR(40)) ENGINE=MyISAM");
        server.exec("USE shop");
        server.exec("INSERT INTO orders SELECT seq, CONCAT('row ', seq) FROM seq_1_to_1500000");
    }
    corruptRowCount(folder.path() / "shop" / "orders.MYI");
    TempFolder files("zrk-cli-folder");
    const auto settings = files.path() / "ZRK-WIN32.INI";
    std::ofstream(settings) << "[SECURITY]\r\nDB_SERVER=elsewhere.invalid\r\n";

    RunningProgram program(ZRK_CLI_PATH, {"--settings", settings.string(), "--protocol", "mysqld-5", "--data-dir",
                                          folder.path().string(), "--database", "shop", "check", "--yes", "--format",
                                          "json"});
    // Watch the private server's statements through its socket until the REPAIR runs.
    bool repairing = false;
    MYSQL* watcher = mysql_init(nullptr);
    bool connected = false;
    for (int i = 0; i < 3000 && !repairing; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::vector<pid_t> servers = serverProcessesOn(folder.path());
        if (servers.empty()) continue;
        if (!connected)
            connected = mysql_real_connect(watcher, "localhost", "root", "", nullptr, 0,
                                           socketOf(servers.front()).c_str(), 0) != nullptr;
        if (!connected) continue;
        for (const auto& row : runSql(watcher, "SELECT INFO FROM information_schema.PROCESSLIST"))
            if (!row.empty() && row[0].starts_with("repair table")) repairing = true;
    }
    mysql_close(watcher);
    ASSERT_TRUE(repairing) << "the REPAIR was not seen running";
    program.signal(SIGHUP);
    const ChildResult result = program.wait();

    EXPECT_EQ(result.exitCode, 129) << result.err;
    const nlohmann::json json = nlohmann::json::parse(result.out);
    EXPECT_EQ(json["interrupted"], true);
    const nlohmann::json& statements = json["passes"][0]["tables"][0]["statements"];
    ASSERT_GE(statements.size(), 2u) << json;
    EXPECT_EQ(statements[1]["verb"], "repair");
    EXPECT_TRUE(statements[1]["error"].is_null()) << "the REPAIR ran to its end: " << statements[1];
    EXPECT_EQ(statements[1]["rows"].back()["text"], "OK") << statements[1];
    EXPECT_EQ(serverProcessesOn(folder.path()), std::vector<pid_t>{});
    FolderServer normal(folder.path());
    EXPECT_EQ(normal.rows("CHECK TABLE shop.orders").back().at(3), "OK");
}

}  // namespace zrk::test
