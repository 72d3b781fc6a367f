// zrktamir-cli over several databases, at a check level, without binary
// logging, and with a metrics file, against the tests' server.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "tests/cli/cli_fixture.h"

namespace zrk::test {
namespace {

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
    EXPECT_EQ(logged.size(), 5u) << ::testing::PrintToString(logged);  // repair, optimize and analyze of each table but one repair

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
    for (const char* table : {"degisti", "hic_bakilmadi", "aria_sayfa", "aria_dinamik", "inno"})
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
