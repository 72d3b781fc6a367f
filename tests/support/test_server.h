#pragma once
// Access to the throwaway MariaDB server that the `mariadb` test fixture starts,
// and small helpers to build and damage test databases on it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "maintenance/connection.h"

namespace zrk::test {

struct TestServer {
    int port = 0;
    std::string socket;
    std::filesystem::path dataDir;
    std::string user;
    std::string password;
    std::filesystem::path tlsCa;       // signed the server's certificate
    std::filesystem::path tlsOtherCa;  // did not

    std::string hostWithPort() const { return "127.0.0.1:" + std::to_string(port); }
    // Settings that reach `database` through our connection component.
    ConnectionSettings settings(const std::string& database, const std::string& protocol = "mysql-5") const;
};

// The running server, or nullptr when none was started. Use ZRK_REQUIRE_SERVER.
const TestServer* testServer();

// Skips the test when no server runs; on CI (CI=true) that is a failure instead.
#define ZRK_REQUIRE_SERVER()                                                          \
    do {                                                                              \
        if (::zrk::test::testServer() == nullptr) {                                   \
            if (::zrk::test::onCi()) FAIL() << "the test MariaDB server is not running"; \
            GTEST_SKIP() << "the test MariaDB server is not running";                 \
        }                                                                             \
    } while (0)
bool onCi();

using Rows = std::vector<std::vector<std::string>>;

// A plain client session for setting up fixtures (raw Connector/C, utf8mb4).
class AdminSession {
public:
    AdminSession();
    ~AdminSession();
    AdminSession(const AdminSession&) = delete;
    AdminSession& operator=(const AdminSession&) = delete;

    void exec(const std::string& sql);   // throws std::runtime_error
    Rows rows(const std::string& sql);   // NULL becomes ""

private:
    void* mysql_;
};

// Creates a database with a unique name starting with `prefix` and drops it
// when the object goes out of scope.
class ScratchDatabase {
public:
    explicit ScratchDatabase(const std::string& prefix = "zrk");
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    const std::string& name() const { return name_; }
    void exec(const std::string& sql);   // runs inside this database
    Rows rows(const std::string& sql);

    // Creates `table` (ENGINE=MyISAM or Aria) with `rowCount` rows.
    void createTable(const std::string& table, const std::string& engine, int rowCount = 10);
    // Damages the table's row counter on disk after FLUSH TABLES: CHECK then
    // reports an error and REPAIR restores it. Engines: MyISAM, Aria.
    void corruptRowCount(const std::string& table, const std::string& engine);
    // Whether CHECK TABLE reports the table healthy now (last status row "OK").
    bool checkIsOk(const std::string& table);

private:
    AdminSession session_;
    std::string name_;
};

// Runs `sql` on a Connector/C session (a MYSQL*) and returns its rows; NULL becomes "".
Rows runSql(void* session, const std::string& sql);

// Adds 1 to the 8-byte big-endian row counter of a MyISAM .MYI (offset 28) or
// an Aria .MAI (offset 49). The table must be closed (server stopped or tables flushed).
void corruptRowCount(const std::filesystem::path& indexFile);

// Where a copy of a table file differs from the original, leaving out the state
// block of a MyISAM or Aria index header (bytes 24 up to the base information,
// whose place is kept at bytes 12-13), which the server rewrites when a check marks the table crashed.
std::vector<std::size_t> differencesBesideIndexState(const std::string& copy, const std::string& original,
                                                     bool indexFile);

// How the server stores a table name on disk (@0020 for a space, @0131 for ı...).
std::string tableFileName(AdminSession& session, const std::string& database, const std::string& table);

}  // namespace zrk::test
