// zrktamir-cli over several databases, at a check level, without binary
// logging, and with a metrics file, against the tests' server.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>

#include "cli/changed_tables.h"
#include "cli/run_connection.h"
#include "db/mariadb_connection.h"
#include "tests/cli/cli_fixture.h"

namespace zrk::test {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::vector<std::string> passDatabases(const Json& json) {
    std::vector<std::string> names;
    for (const Json& pass : json["passes"]) names.push_back(pass["database"]);
    return names;
}

// Table name -> the statements the run sent for it, over every pass.
std::map<std::string, std::vector<std::string>> statementsByTable(const Json& json) {
    std::map<std::string, std::vector<std::string>> sent;
    for (const Json& pass : json["passes"])
        for (const Json& table : pass["tables"])
            for (const Json& statement : table["statements"]) sent[table["name"]].push_back(statement["statement"]);
    return sent;
}

// An account that sees only the databases it is given (and the server's own
// schemas), dropped at the end.
class RestrictedAccount {
public:
    RestrictedAccount() : name_("zrk_kisitli_" + std::to_string(::getpid())) {
        admin_.exec("DROP USER IF EXISTS '" + name_ + "'@'127.0.0.1'");
        admin_.exec("CREATE USER '" + name_ + "'@'127.0.0.1' IDENTIFIED BY '" + password() + "'");
        admin_.exec("GRANT SELECT ON performance_schema.* TO '" + name_ + "'@'127.0.0.1'");
    }
    ~RestrictedAccount() {
        try {
            admin_.exec("DROP USER IF EXISTS '" + name_ + "'@'127.0.0.1'");
        } catch (...) {
        }
    }
    RestrictedAccount(const RestrictedAccount&) = delete;
    RestrictedAccount& operator=(const RestrictedAccount&) = delete;

    void grantAll(const std::string& database) {
        admin_.exec("GRANT ALL ON `" + database + "`.* TO '" + name_ + "'@'127.0.0.1'");
    }
    const std::string& name() const { return name_; }
    static std::string password() { return "Kisitli-Parola-7"; }

private:
    AdminSession admin_;
    std::string name_;
};

class CliDatabases : public CliEndToEnd {
protected:
    std::filesystem::path tableFile(const std::string& table, const char* extension) const {
        return testServer()->dataDir / database().name() / (table + extension);
    }
    ScratchDatabase& database() const { return const_cast<CliDatabases*>(this)->db(); }
};

TEST_F(CliDatabases, AllDatabasesWorksThroughEveryDatabaseTheAccountSeesButTheServersOwn) {
    ScratchDatabase second("zrk_cli");
    db().createTable("bozuk", "MyISAM");
    second.createTable("t", "Aria");
    RestrictedAccount account;
    account.grantAll(db().name());
    account.grantAll(second.name());
    files().writeSettings(testServer()->hostWithPort(), "", "", account.name());
    files().writePassword(RestrictedAccount::password());

    const ChildResult json = cli({"--no-backup", "--all-databases", "check", "--yes", "--format", "json"});

    EXPECT_EQ(json.exitCode, 0) << json.err;
    const Json document = parsed(json);
    std::vector<std::string> expected{db().name(), second.name()};
    std::sort(expected.begin(), expected.end());  // the server lists them by name
    EXPECT_EQ(passDatabases(document), expected) << "information_schema and performance_schema are left out";
    EXPECT_EQ(document["databases"], Json(expected));
    EXPECT_EQ(statementsByTable(document)["bozuk"], (std::vector<std::string>{"check table `bozuk`"}));
    EXPECT_EQ(statementsByTable(document)["t"], (std::vector<std::string>{"check table `t`"}));

    const ChildResult text = cli({"--no-backup", "--all-databases", "check", "--yes"});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_THAT(text.out, HasSubstr("== Veritabanı: " + db().name() + " ==\n"));
    EXPECT_THAT(text.out, HasSubstr("== Veritabanı: " + second.name() + " ==\n"));
}

TEST_F(CliDatabases, ADatabaseThatCannotBeReachedIsReportedAndExitsTwoAfterTheOthersRan) {
    ScratchDatabase second("zrk_cli");
    db().createTable("bozuk", "MyISAM");
    db().corruptRowCount("bozuk", "MyISAM");
    second.createTable("t", "MyISAM");
    const std::string missing = "zrk_cli_yok_" + std::to_string(::getpid());

    const ChildResult result = cli({"--database", db().name(), "--database", missing, "--database", second.name(), "--no-backup",
                                    "check", "--yes", "--format", "json"});

    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(result.err, HasSubstr(missing + ": Bağlantı Hatası !!!\nSQL Error: Unknown database"));
    const Json document = parsed(result);
    EXPECT_EQ(passDatabases(document), (std::vector<std::string>{db().name(), second.name()}));
    EXPECT_EQ(document["databases"], Json(std::vector<std::string>{db().name(), missing, second.name()}));
    EXPECT_EQ(document["passes"][0]["summary"]["repaired"], 1);
    EXPECT_EQ(document["passes"][1]["summary"]["ok"], 1);
    ASSERT_EQ(document["database_errors"].size(), 1u);
    EXPECT_EQ(document["database_errors"][0]["database"], missing);
    EXPECT_THAT(document["database_errors"][0]["error"].get<std::string>(), HasSubstr("Unknown database"));
    EXPECT_THAT(document["error"].get<std::string>(), HasSubstr(missing));
    EXPECT_TRUE(db().checkIsOk("bozuk"));
}

// The maintenance statements the server wrote to its binary log while `run`
// ran, for tables of `database`.
std::vector<std::string> maintenanceLogged(const std::string& database, const std::function<void()>& run) {
    AdminSession admin;
    const Rows before = admin.rows("SHOW MASTER STATUS");
    if (before.empty()) throw std::runtime_error("the tests' server keeps no binary log");
    run();
    std::vector<std::string> logged;
    for (const auto& event :
         admin.rows("SHOW BINLOG EVENTS IN '" + before[0][0] + "' FROM " + before[0][1])) {
        const std::string& info = event[5];
        if (info.find(database) == std::string::npos) continue;
        for (const char* verb : {"REPAIR", "OPTIMIZE", "ANALYZE", "repair", "optimize", "analyze"})
            if (info.find(verb) != std::string::npos) {
                logged.push_back(info);
                break;
            }
    }
    return logged;
}

TEST_F(CliDatabases, SkipWriteBinlogKeepsTheMaintenanceOffTheBinaryLogThatReplicasReplay) {
    db().createTable("t", "MyISAM");
    db().createTable("bozuk", "MyISAM");
    const auto runBoth = [&](std::vector<std::string> extra) {
        db().corruptRowCount("bozuk", "MyISAM");
        for (const char* command : {"check", "optimize"}) {
            std::vector<std::string> arguments = {command, "--yes", "--no-backup"};
            arguments.insert(arguments.end(), extra.begin(), extra.end());
            const ChildResult result = cli(arguments);
            EXPECT_NE(result.exitCode, 2) << result.err;
        }
    };

    const std::vector<std::string> logged = maintenanceLogged(db().name(), [&] { runBoth({}); });
    // The repair of the damaged table, then one OPTIMIZE and one ANALYZE naming both tables.
    EXPECT_EQ(logged.size(), 3u) << ::testing::PrintToString(logged);

    EXPECT_THAT(maintenanceLogged(db().name(), [&] { runBoth({"--skip-write-binlog"}); }), ElementsAre());
}

TEST_F(CliDatabases, CheckLevelsAndSkipWriteBinlogReachTheServerAsItsOwnOptions) {
    db().createTable("t", "MyISAM");
    db().createTable("bozuk", "MyISAM");
    db().corruptRowCount("bozuk", "MyISAM");

    const ChildResult check = cli({"--no-backup", "check", "--yes", "--extended", "--skip-write-binlog", "--format", "json"});
    const ChildResult optimize = cli({"optimize", "--yes", "--skip-write-binlog", "--format", "json"});

    EXPECT_NE(check.exitCode, 2) << check.err;  // 1 when the repair dropped the row the damage invented
    EXPECT_EQ(optimize.exitCode, 0) << optimize.err;
    auto sent = statementsByTable(parsed(check));
    ASSERT_GE(sent["bozuk"].size(), 2u);
    EXPECT_EQ(sent["bozuk"][0], "check table `bozuk` EXTENDED");
    EXPECT_EQ(sent["bozuk"][1], "repair NO_WRITE_TO_BINLOG table `bozuk`");
    EXPECT_THAT(sent["t"], ElementsAre("check table `t` EXTENDED"));
    sent = statementsByTable(parsed(optimize));
    EXPECT_THAT(sent["t"], ElementsAre("OPTIMIZE NO_WRITE_TO_BINLOG table `t`", "ANALYZE NO_WRITE_TO_BINLOG table `t`"));
    // The server took the statements as they were sent: no answer is an error
    // (the repair of the damaged table warns that its row count changed).
    for (const ChildResult* run : {&check, &optimize}) {
        const Json document = parsed(*run);  // the loops below refer into it
        for (const Json& pass : document["passes"])
            for (const Json& table : pass["tables"])
                for (const Json& statement : table["statements"])
                    for (const Json& row : statement["rows"])
                        if (statement["verb"] != "check") {
                            EXPECT_NE(row["type"], "error") << statement;
                        }
    }
    EXPECT_TRUE(db().checkIsOk("bozuk"));
}

// --changed must send CHECK ... CHANGED to every table the server would
// check with that option: the proof is that afterwards the server has none
// left (it answers "Table is already up to date" for every MyISAM and Aria
// table), while a table untouched since its last check got no statement.
TEST_F(CliDatabases, ChangedChecksEveryTableChangedOrLeftOpenSinceItsLastCheckAndNoOther) {
    const std::vector<std::string> myisam{"degismedi", "degisti", "kapanmadi", "hic_bakilmadi"};
    for (const std::string& table : myisam) db().createTable(table, "MyISAM");
    db().exec("CREATE TABLE aria_sayfa (id INT PRIMARY KEY) ENGINE=Aria");
    db().exec("CREATE TABLE aria_dinamik (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=Aria ROW_FORMAT=DYNAMIC TRANSACTIONAL=0");
    db().exec("CREATE TABLE aria_dinamik_degismedi LIKE aria_dinamik");
    db().exec("CREATE TABLE inno (id INT PRIMARY KEY) ENGINE=InnoDB");
    db().exec("FLUSH TABLES");
    // Data files last written an hour before their check, without waiting an hour.
    const auto anHourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    for (const char* table : {"degismedi", "degisti", "kapanmadi"})
        std::filesystem::last_write_time(tableFile(table, ".MYD"), anHourAgo);
    for (const char* table : {"aria_dinamik", "aria_dinamik_degismedi"})
        std::filesystem::last_write_time(tableFile(table, ".MAD"), anHourAgo);
    for (const char* table : {"degismedi", "degisti", "kapanmadi", "aria_sayfa", "aria_dinamik", "aria_dinamik_degismedi"})
        db().exec(std::string("CHECK TABLE ") + table);

    // After the check: written to, or left open as a crash leaves a table
    // (its open counter in the index file's header, offset 24, not zero).
    db().exec("INSERT INTO degisti VALUES (1000, 'yeni')");
    db().exec("INSERT INTO aria_sayfa VALUES (1)");
    db().exec("INSERT INTO aria_dinamik VALUES (1, 'yeni')");
    db().exec("FLUSH TABLES");
    {
        std::fstream index(tableFile("kapanmadi", ".MYI"), std::ios::in | std::ios::out | std::ios::binary);
        index.seekp(24);
        index.put('\0').put('\1');
    }

    const ChildResult result = cli({"--no-backup", "check", "--yes", "--changed", "--format", "json"});

    EXPECT_EQ(result.exitCode, 0) << result.err;
    const auto sent = statementsByTable(parsed(result));
    for (const char* table : {"degisti", "kapanmadi", "hic_bakilmadi", "aria_sayfa", "aria_dinamik", "inno"})
        EXPECT_THAT(sent.count(table) ? sent.at(table) : std::vector<std::string>{},
                    ElementsAre(std::string("check table `") + table + "` CHANGED"));
    EXPECT_EQ(sent.count("degismedi"), 0u) << "untouched since its check";
    EXPECT_EQ(sent.count("aria_dinamik_degismedi"), 0u) << "untouched since its check";
    for (const std::string table : {"degismedi", "degisti", "kapanmadi", "hic_bakilmadi", "aria_sayfa",
                                     "aria_dinamik", "aria_dinamik_degismedi"}) {
        const Rows answer = db().rows("CHECK TABLE `" + table + "` CHANGED");
        ASSERT_FALSE(answer.empty());
        EXPECT_EQ(answer.back().at(3), "Table is already up to date") << table << " was left for the server to check";
    }
}

// The server's automatic recovery (myisam_recover_options and
// aria_recover_options, BACKUP,QUICK on the tests' server as in MariaDB's
// defaults) repairs a table left open by a crash as soon as a statement opens
// it: with no copy and no report. --changed must open none before checking
// it, so the damage is ours to report, with --check-only too.
TEST_F(CliDatabases, ChangedReportsATableLeftOpenByACrashInsteadOfLettingTheServerRepairItUnseen) {
    AdminSession admin;
    ASSERT_NE(admin.rows("SELECT @@myisam_recover_options").at(0).at(0), "OFF");
    ASSERT_NE(admin.rows("SELECT @@aria_recover_options").at(0).at(0), "OFF");
    const std::filesystem::path serverLog = testServer()->dataDir.parent_path() / "error.log";
    const auto logSize = [&serverLog] { return std::filesystem::file_size(serverLog); };
    const auto logSince = [&serverLog](std::uintmax_t from) {
        std::ifstream in(serverLog, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(from));
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    struct Case {
        const char* table;
        const char* engine;
        const char* indexExtension;
    };
    const std::vector<Case> cases{{"kapanmadi_myisam", "MyISAM", ".MYI"},
                                  {"kapanmadi_aria", "Aria ROW_FORMAT=DYNAMIC TRANSACTIONAL=0", ".MAI"}};
    const auto leaveOpenWithAWrongRowCount = [&] {
        for (const Case& c : cases) {
            db().corruptRowCount(c.table, c.indexExtension == std::string(".MAI") ? "Aria" : "MyISAM");
            // Open, as a crash leaves it: the open counter at offset 24 of the index file.
            std::fstream index(tableFile(c.table, c.indexExtension), std::ios::in | std::ios::out | std::ios::binary);
            index.seekp(24);
            index.put('\0').put('\1');
        }
    };
    for (const Case& c : cases) {
        db().createTable(c.table, c.engine, 50);
        db().exec(std::string("CHECK TABLE ") + c.table);
    }
    db().createTable("saglam", "MyISAM");
    db().exec("CHECK TABLE saglam");
    const auto noServerRepair = [&](std::uintmax_t from) {
        const std::string log = logSince(from);
        EXPECT_EQ(log.find("Recovering table"), std::string::npos) << log;
        EXPECT_EQ(log.find("Checking table:"), std::string::npos) << log;  // the server checking it on open
        for (const auto& entry : std::filesystem::directory_iterator(testServer()->dataDir / db().name()))
            EXPECT_NE(entry.path().extension(), ".BAK") << entry.path();
    };

    leaveOpenWithAWrongRowCount();
    std::uintmax_t from = logSize();
    const ChildResult checkOnly = cli({"check", "--yes", "--changed", "--check-only", "--format", "json"});
    EXPECT_EQ(checkOnly.exitCode, 1) << checkOnly.out << checkOnly.err;
    Json json = parsed(checkOnly);
    for (const Case& c : cases) {
        const Json* found = nullptr;
        for (const Json& table : json["passes"][0]["tables"])
            if (table["name"] == c.table) found = &table;
        ASSERT_NE(found, nullptr) << c.table << " was not checked";
        EXPECT_EQ((*found)["outcome"], "damaged") << *found;
    }
    noServerRepair(from);

    from = logSize();
    const ChildResult repaired = cli({"--no-backup", "check", "--yes", "--changed", "--format", "json"});
    EXPECT_EQ(repaired.exitCode, 0) << repaired.err << " (the raised row counter is corrected, no row lost)";
    json = parsed(repaired);
    for (const Case& c : cases) {
        const Json* found = nullptr;
        for (const Json& table : json["passes"][0]["tables"])
            if (table["name"] == c.table) found = &table;
        ASSERT_NE(found, nullptr) << c.table << " was not checked";
        EXPECT_EQ((*found)["outcome"], "repaired") << *found;
        EXPECT_EQ((*found)["statements"][1]["verb"], "repair");
        EXPECT_EQ((*found)["row_loss"], "counter_corrected") << *found;
    }
    noServerRepair(from);
    EXPECT_EQ(statementsByTable(json).count("saglam"), 0u) << "closed properly and unchanged since its check";
}

// OPTIMIZE opens the table as any statement does, and the server's recovery
// repairs a table left open by a crash there and then: that table is a
// problem, never "ok"; repaired by the server only where the copy of the data
// file its words name is there.
TEST_F(CliDatabases, ATableTheServerRepairedOnItsOwnDuringOptimizeIsReportedInItsWords) {
    db().createTable("kapanmadi", "MyISAM", 20);
    db().createTable("veri_kesik", "MyISAM", 20);
    db().corruptRowCount("kapanmadi", "MyISAM");
    // A data file cut short: the server rewrites it, keeping the old one as a .BAK file.
    std::filesystem::resize_file(tableFile("veri_kesik", ".MYD"), std::filesystem::file_size(tableFile("veri_kesik", ".MYD")) - 10);
    for (const char* table : {"kapanmadi", "veri_kesik"}) {
        std::fstream index(tableFile(table, ".MYI"), std::ios::in | std::ios::out | std::ios::binary);
        index.seekp(24);
        index.put('\0').put('\1');
    }

    const ChildResult result = cli({"optimize", "--yes", "--no-analyze", "--format", "json"});

    EXPECT_EQ(result.exitCode, 1) << result.err;
    const Json tables = parsed(result)["passes"][0]["tables"];
    ASSERT_EQ(tables.size(), 2u) << tables;
    for (const Json& table : tables) EXPECT_EQ(table["outcome"], "problem") << table;
    EXPECT_THAT(tables[0]["problem"].get<std::string>(),
                HasSubstr("sunucu tabloyu açarken hasarlı buldu; komut sonunda tamam dedi, ama onarıldığı "
                          "doğrulanamadı; satır sayısı 21 -> 20; sunucu veri dosyasının yedeğini almadı"));
    EXPECT_THAT(tables[0]["statements"][0].dump(), HasSubstr("Number of rows changed from 21 to 20"));
    const std::string problem = tables[1]["problem"].get<std::string>();
    const std::string shown = "kendisi onardı; özgün veri dosyası sunucunun yedeğinde: ";
    const auto at = problem.find(shown);
    ASSERT_NE(at, std::string::npos) << problem;
    const std::filesystem::path backup = problem.substr(at + shown.size(), problem.find(';', at + shown.size()) - at - shown.size());
    EXPECT_EQ(backup.parent_path(), std::filesystem::canonical(testServer()->dataDir / db().name()));
    EXPECT_THAT(backup.filename().string(), ::testing::StartsWith("veri_kesik.MYD-"));
    EXPECT_TRUE(std::filesystem::is_regular_file(backup)) << backup;
    std::filesystem::remove(backup);
}

// The list --changed works from is read from the table definitions and the
// index files alone: a table left open by a crash, listed, is still left
// open; and no clock is compared, so a write after the check is found also
// when the clock was set back.
TEST_F(CliDatabases, ChangedCandidatesComeFromTheTableDefinitionsAndTheIndexFilesOnly) {
    db().createTable("degismedi", "MyISAM");
    db().createTable("kapanmadi", "MyISAM");
    db().createTable("saat_geri", "MyISAM");
    db().exec("CREATE TABLE inno (id INT PRIMARY KEY) ENGINE=InnoDB");
    db().exec("CHECK TABLE degismedi, kapanmadi, saat_geri");
    db().exec("INSERT INTO saat_geri VALUES (1000, 'yeni')");
    db().exec("FLUSH TABLES");
    // Written after its check by a clock set back (or in the repeated hour
    // of a DST change): its data file's time lies before the check's.
    std::filesystem::last_write_time(tableFile("saat_geri", ".MYD"),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
    {
        std::fstream index(tableFile("kapanmadi", ".MYI"), std::ios::in | std::ios::out | std::ios::binary);
        index.seekp(24);
        index.put('\0').put('\1');
    }
    ConnectionSettings settings = testServer()->settings(db().name());
    cli::ServerNote note;
    cli::RunConnection connection(note);
    db::DatabaseQuery query(connection.component());
    configureAndConnect(connection, settings);

    const ServerLocation location = connection.serverLocation();
    ASSERT_EQ(location.where, ServerLocation::Where::ThisMachine) << "the tests' server runs on this machine, as root sees";
    EXPECT_THAT(cli::changedTableCandidates(query, connection),
                ElementsAre(TableEntry{"inno", false}, TableEntry{"kapanmadi", false}, TableEntry{"saat_geri", false}));
    // Where the files cannot be seen, every table is a candidate and the server does the skipping.
    EXPECT_THAT(cli::changedTableCandidates(query, ServerLocation{}),
                ElementsAre(TableEntry{"degismedi", false}, TableEntry{"inno", false}, TableEntry{"kapanmadi", false},
                            TableEntry{"saat_geri", false}));
    std::ifstream index(tableFile("kapanmadi", ".MYI"), std::ios::binary);
    index.seekg(24);
    EXPECT_EQ(index.get(), 0);
    EXPECT_EQ(index.get(), 1) << "still open as the crash left it: nothing opened the table";

    // A table definition the server cannot read: every table goes to the server's own CHECK ... CHANGED.
    std::ofstream(tableFile("bozuk_tanim", ".frm")) << "bozuk";
    EXPECT_THAT(cli::changedTableCandidates(query, connection),
                ElementsAre(TableEntry{"bozuk_tanim", false}, TableEntry{"degismedi", false}, TableEntry{"inno", false},
                            TableEntry{"kapanmadi", false}, TableEntry{"saat_geri", false}));
    std::filesystem::remove(tableFile("bozuk_tanim", ".frm"));
}

// Passes TCP connections on to a server, as an ssh tunnel or a proxy does:
// the server's host name and data folder come through unchanged, while the
// other end of the session is no server process of this machine.
class TcpForwarder {
public:
    explicit TcpForwarder(int targetPort) : target_(targetPort) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("forwarder: cannot listen");
        port_ = ntohs(address.sin_port);
        accepter_ = std::thread([this] { acceptAll(); });
    }
    ~TcpForwarder() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        accepter_.join();
        for (std::thread& pump : pumps_) pump.join();
        ::close(listener_);
    }
    TcpForwarder(const TcpForwarder&) = delete;
    TcpForwarder& operator=(const TcpForwarder&) = delete;
    int port() const { return port_; }

private:
    void acceptAll() {
        for (;;) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<std::uint16_t>(target_));
            if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            pumps_.emplace_back([this, client, server] { pump(client, server); });
        }
    }
    void pump(int client, int server) {
        pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        char buffer[65536];
        while (!stopping_) {
            if (::poll(ends, 2, 100) <= 0) continue;
            bool closed = false;
            for (int i = 0; i < 2 && !closed; ++i) {
                if ((ends[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
                const ssize_t got = ::read(ends[i].fd, buffer, sizeof buffer);
                closed = got <= 0 || ::send(ends[1 - i].fd, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL) != got;
            }
            if (closed) break;
        }
        ::close(client);
        ::close(server);
    }

    int target_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread accepter_;
    std::vector<std::thread> pumps_;
};

// A host name and a data folder that match this machine's prove nothing (a
// cloned machine, a tunnel): the process at the other end of the session
// decides. Through a forwarder the tests' own server is "elsewhere", and no
// file of this machine is taken for its table's copy.
TEST_F(CliDatabases, AServerThatOnlyLooksLocalGetsNoCopyFromThisMachinesFiles) {
    db().createTable("bozuk", "MyISAM");
    db().corruptRowCount("bozuk", "MyISAM");
    TcpForwarder forwarder(testServer()->port);
    {
        cli::ServerNote note;
        cli::RunConnection tunnelled(note);
        configureAndConnect(tunnelled, testServer()->settings(db().name()));
        EXPECT_EQ(tunnelled.serverLocation().where, ServerLocation::Where::ThisMachine);
        ConnectionSettings settings = testServer()->settings(db().name());
        settings.host = "localhost";
        settings.socket = testServer()->socket;
        configureAndConnect(tunnelled, settings);
        EXPECT_EQ(tunnelled.serverLocation().where, ServerLocation::Where::ThisMachine) << "through its socket";
        settings.socket.clear();
        settings.host = "127.0.0.1:" + std::to_string(forwarder.port());
        configureAndConnect(tunnelled, settings);
        EXPECT_EQ(tunnelled.serverLocation().where, ServerLocation::Where::Elsewhere);
    }
    const std::filesystem::path backup = std::filesystem::path(files().settings()).parent_path() / "Yedek";

    const ChildResult result = cli({"--host", "127.0.0.1:" + std::to_string(forwarder.port()), "check", "--yes",
                                    "--backup-dir", backup.string(), "--data-dir", testServer()->dataDir.string(),
                                    "--format", "json"});

    EXPECT_EQ(result.exitCode, 1) << result.err;
    const Json table = parsed(result)["passes"][0]["tables"][0];
    EXPECT_EQ(table["outcome"], "problem") << table;
    EXPECT_TRUE(table["backup"].is_null()) << table;
    EXPECT_THAT(table["no_backup"].get<std::string>(), HasSubstr("sunucu bu makinede değil")) << table;
    EXPECT_FALSE(std::filesystem::exists(backup) && !std::filesystem::is_empty(backup));
}

// A FLUSH before a copy is a statement replicas would replay as well.
TEST_F(CliDatabases, SkipWriteBinlogKeepsTheFlushBeforeACopyOffTheBinaryLogToo) {
    db().createTable("bozuk", "MyISAM");
    const std::filesystem::path backup = std::filesystem::path(files().settings()).parent_path() / "Yedek";
    const auto flushesLogged = [&](std::vector<std::string> extra) {
        db().corruptRowCount("bozuk", "MyISAM");
        std::vector<std::string> logged;
        AdminSession admin;
        const Rows before = admin.rows("SHOW MASTER STATUS");
        std::vector<std::string> arguments{"check", "--yes", "--backup-dir", backup.string(), "--data-dir",
                                           testServer()->dataDir.string(), "--format", "json"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const ChildResult result = cli(arguments);
        EXPECT_NE(result.exitCode, 2) << result.err;
        EXPECT_FALSE(parsed(result)["passes"][0]["tables"][0]["backup"].is_null()) << result.out;
        for (const auto& event : admin.rows("SHOW BINLOG EVENTS IN '" + before[0][0] + "' FROM " + before[0][1]))
            if (event[5].find("FLUSH") != std::string::npos || event[5].find("flush") != std::string::npos)
                logged.push_back(event[5]);
        return logged;
    };

    EXPECT_EQ(flushesLogged({}).size(), 1u) << "without the option the FLUSH is logged, as the server does";
    EXPECT_THAT(flushesLogged({"--skip-write-binlog"}), ElementsAre());
}

TEST_F(CliDatabases, TheMetricsFileDescribesTheRunAndIsWrittenAlsoWhenItFails) {
    db().createTable("t", "MyISAM");
    db().createTable("u", "Aria");
    const std::filesystem::path metrics =
        std::filesystem::path(files().settings()).parent_path() / "zrktamir.prom";
    const auto read = [&metrics] {
        std::stringstream content;
        content << std::ifstream(metrics).rdbuf();
        return content.str();
    };

    const ChildResult result = cli({"--no-backup", "check", "--yes", "--metrics-file", metrics.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string labels = "database=\"" + db().name() + "\",operation=\"check\"";
    EXPECT_THAT(read(), HasSubstr("zrktamir_tables{" + labels + ",outcome=\"ok\"} 2\n"));
    EXPECT_THAT(read(), HasSubstr("zrktamir_tables{" + labels + ",outcome=\"repaired\"} 0\n"));
    EXPECT_THAT(read(), HasSubstr("zrktamir_problem_tables{" + labels + "} 0\n"));
    EXPECT_THAT(read(), HasSubstr("zrktamir_run_exit_code 0\n"));

    files().writePassword("yanlis-Parola-42");
    const ChildResult failed = cli({"--no-backup", "check", "--yes", "--metrics-file", metrics.string()});
    EXPECT_EQ(failed.exitCode, 2);
    EXPECT_THAT(read(), HasSubstr("zrktamir_run_exit_code 2\n"));
    EXPECT_THAT(read(), HasSubstr("zrktamir_database_failed{database=\"" + db().name() + "\"} 1\n"));
}

}  // namespace
}  // namespace zrk::test
