#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "db/mariadb_connection.h"
#include "tests/support/test_server.h"

namespace zrk::db {
namespace {

using test::testServer;

// The error text of connecting with `settings`, or "" when it connected.
std::string connectError(MariaConnection& connection, const ConnectionSettings& settings) {
    // The settings are applied first; they only take effect when setConnected(true) opens a
    // session. Exceptions other than runtime_error are not caught and fail the test.
    connection.configure(settings);
    try {
        connection.setConnected(true);
        return {};
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

std::string firstValue(MariaConnection& connection, const std::string& sql) {
    MariaQuery query(connection);
    query.setSql(sql);
    query.open();
    return query.field(0);
}

// A TCP socket on 127.0.0.1 that is bound but, as chosen, listening or not.
class LoopbackSocket {
public:
    // Binding a zero port lets the kernel pick a free one, which getsockname reads back; with
    // listening false the port is bound but refuses connections.
    explicit LoopbackSocket(bool listening) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            (listening && ::listen(fd_, 8) != 0))
            throw std::runtime_error("loopback socket");
        port_ = ntohs(address.sin_port);
    }
    // Closing releases the port again.
    ~LoopbackSocket() { ::close(fd_); }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    int fd_;
    int port_ = 0;
};

class MariadbProtocol : public testing::TestWithParam<std::string> {};

TEST_P(MariadbProtocol, OnlyTheNetworkMysqlNamesConnect) {
    ZRK_REQUIRE_SERVER();
    const std::string& protocol = GetParam();
    // Only these two exact spellings may connect; every other name, including case and spacing
    // variants, must fail with the driver error and leave the connection closed.
    const bool backed = protocol == "mysql-4.1" || protocol == "mysql-5";
    MariaConnection connection;
    const std::string error = connectError(connection, testServer()->settings("mysql", protocol));
    if (backed) {
        EXPECT_EQ(error, "");
        EXPECT_TRUE(connection.connected());
        EXPECT_EQ(firstValue(connection, "SELECT DATABASE()"), "mysql");
    } else {
        EXPECT_EQ(error, "Requested database driver was not found");
        EXPECT_FALSE(connection.connected());
    }
}

// Every name the dialog offers (mysqld-5 has tests of its own), and spellings
// that must not be taken for the backed ones.
INSTANTIATE_TEST_SUITE_P(Names, MariadbProtocol,
                         testing::Values("mysql-3.23", "mysql-4.0", "mysql-4.1", "mysql-5", "postgresql-7.4", "mssql",
                                         "sybase", "interbase-6", "firebird-1.5", "sqlite-3", "oracle-9i", "MYSQL-5",
                                         "Mysql-5", "mysql-5 ", " mysql-5", "mysql5", ""),
                         [](const testing::TestParamInfo<std::string>& param) {
                             // gtest names may hold only letters, digits and '_', and must not be
                             // empty. The index prefix keeps them non-empty and unique: "mysql-5 "
                             // becomes "n13_mysql_5_", " mysql-5" becomes "n14__mysql_5", and ""
                             // becomes "n16_".
                             std::string name = "n" + std::to_string(param.index) + "_";
                             for (char c : param.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

TEST(MariadbProtocols, AreTheTwelveOfTheDialogWithMysql5TheDefault) {
    const auto& names = protocolNames();
    // The list holds 12 names, from "mysql-3.23" to "oracle-9i", and kDefaultProtocol must be one
    // of them.
    ASSERT_EQ(names.size(), 12u);
    EXPECT_EQ(names.front(), "mysql-3.23");
    EXPECT_EQ(names.back(), "oracle-9i");
    EXPECT_NE(std::find(names.begin(), names.end(), kDefaultProtocol), names.end());
}

TEST(MariadbConnection, WrongPasswordIsTheServersRefusalAndNeverShowsThePassword) {
    ZRK_REQUIRE_SERVER();
    ConnectionSettings settings = testServer()->settings("mysql");
    // A non-ASCII password, so that the check below also covers multibyte text.
    settings.password = "Gizli-Şifre-7731";
    MariaConnection connection;
    const std::string error = connectError(connection, settings);
    // The text must start with the server's own refusal for the test account.
    EXPECT_EQ(error.rfind("SQL Error: Access denied for user 'zrk'@", 0), 0u) << error;
    EXPECT_EQ(error.find(settings.password), std::string::npos) << error;
    EXPECT_FALSE(connection.connected());
}

TEST(MariadbConnection, ClosedPortFailsWithTheClientLibrarysMessage) {
    ZRK_REQUIRE_SERVER();
    ConnectionSettings settings = testServer()->settings("mysql");
    // The temporary is destroyed at the end of this statement, so the port is free again and
    // nothing listens on it.
    settings.host = LoopbackSocket(false).host();  // bound, never listening, released again
    MariaConnection connection;
    const std::string error = connectError(connection, settings);
    EXPECT_EQ(error.rfind("SQL Error: Can't connect to server on '127.0.0.1'", 0), 0u) << error;
    EXPECT_FALSE(connection.connected());
}

TEST(MariadbConnection, GivesUpOnAHostThatAcceptsButNeverAnswers) {
    ZRK_REQUIRE_SERVER();
    // The backlog lets the kernel accept the TCP connection, but nothing ever reads from it or
    // writes to it.
    const LoopbackSocket silent(true);  // the kernel completes the handshake, nobody replies
    ConnectionSettings settings = testServer()->settings("mysql");
    settings.host = silent.host();
    // The settings are copied into the task, so it does not depend on this frame while it runs.
    auto outcome = std::async(std::launch::async, [settings] {
        MariaConnection connection;
        return connectError(connection, settings);
    });
    // A bound for a hang, not a speed measurement: the connect timeout is 10 s.
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "connect never gave up";
    EXPECT_EQ(outcome.get().rfind("SQL Error: ", 0), 0u);
}

TEST(MariadbConnection, LongStatementsAreNotCutOffByATimeout) {
    ZRK_REQUIRE_SERVER();
    MariaConnection connection;
    ASSERT_EQ(connectError(connection, testServer()->settings("mysql")), "");
    // Longer than the connect timeout: a long REPAIR or OPTIMIZE must be waited for.
    EXPECT_EQ(firstValue(connection, "SELECT SLEEP(12)"), "0");
}

struct HostCase {
    std::string host;  // "$PORT" stands for the test server's port
    std::string clientHostStart;
    friend void PrintTo(const HostCase& c, std::ostream* out) { *out << '"' << c.host << '"'; }
};

class MariadbHostField : public testing::TestWithParam<HostCase> {};

TEST_P(MariadbHostField, APortReachesTheServerOverTcp) {
    ZRK_REQUIRE_SERVER();
    ConnectionSettings settings = testServer()->settings("mysql");
    settings.host = GetParam().host;
    // Replaces the first "$PORT"; every case contains one, since find would otherwise return npos
    // and replace would throw.
    settings.host.replace(settings.host.find("$PORT"), 5, std::to_string(testServer()->port));
    MariaConnection connection;
    ASSERT_EQ(connectError(connection, settings), "");
    // The server sees a TCP peer ("127.0.0.1:<port>"), not the local socket ("localhost").
    EXPECT_EQ(firstValue(connection, "SELECT host FROM information_schema.processlist WHERE id = CONNECTION_ID()")
                  .rfind(GetParam().clientHostStart, 0),
              0u);
}

// A bare IPv4 address, a name, and a bracketed address, each with a port: the server must see all
// three as a TCP peer from 127.0.0.1.
INSTANTIATE_TEST_SUITE_P(Forms, MariadbHostField,
                         testing::Values(HostCase{"127.0.0.1:$PORT", "127.0.0.1:"},
                                         HostCase{"localhost:$PORT", "127.0.0.1:"},
                                         HostCase{"[127.0.0.1]:$PORT", "127.0.0.1:"}));

TEST(MariadbConnection, MalformedPortIsRefusedBeforeConnecting) {
    ZRK_REQUIRE_SERVER();
    ConnectionSettings settings = testServer()->settings("mysql");
    // The port contains the letter o, so it is not a number.
    settings.host = "127.0.0.1:33o6";
    MariaConnection connection;
    EXPECT_EQ(connectError(connection, settings),
              "Invalid host \"127.0.0.1:33o6\": the port must be a number from 1 to 65535");
}

TEST(MariadbConnection, MissingDatabaseIsTheServersError) {
    ZRK_REQUIRE_SERVER();
    MariaConnection connection;
    EXPECT_EQ(connectError(connection, testServer()->settings("zrk_no_such_db")),
              "SQL Error: Unknown database 'zrk_no_such_db'");
}

TEST(MariadbConnection, EmptyDatabaseSelectsNone) {
    ZRK_REQUIRE_SERVER();
    MariaConnection connection;
    ASSERT_EQ(connectError(connection, testServer()->settings("")), "");
    // With no database selected, DATABASE() is NULL, so the check yields "1".
    EXPECT_EQ(firstValue(connection, "SELECT DATABASE() IS NULL"), "1");
}

TEST(MariadbConnection, ClosingTwiceAndReconnectingWork) {
    ZRK_REQUIRE_SERVER();
    MariaConnection connection;
    // Closing a connection that was never opened must not throw.
    connection.setConnected(false);  // closed already: nothing happens
    ASSERT_EQ(connectError(connection, testServer()->settings("mysql")), "");
    const std::string firstId = firstValue(connection, "SELECT CONNECTION_ID()");
    // Opening an open connection keeps the same session, as the unchanged CONNECTION_ID shows.
    connection.setConnected(true);  // open already: the same session stays
    EXPECT_EQ(firstValue(connection, "SELECT CONNECTION_ID()"), firstId);
    connection.setConnected(false);
    connection.setConnected(false);
    EXPECT_FALSE(connection.connected());
    connection.setConnected(true);
    // After two closes, opening again starts a new session with a different id.
    EXPECT_NE(firstValue(connection, "SELECT CONNECTION_ID()"), firstId);
}

TEST(MariadbConnection, SettingsTakeEffectAtTheNextConnect) {
    ZRK_REQUIRE_SERVER();
    MariaConnection connection;
    ASSERT_EQ(connectError(connection, testServer()->settings("mysql")), "");
    // configure does not touch the open session, which still reports the old database until a
    // reconnect.
    connection.configure(testServer()->settings("information_schema"));
    EXPECT_EQ(firstValue(connection, "SELECT DATABASE()"), "mysql");
    connection.setConnected(false);
    connection.setConnected(true);
    EXPECT_EQ(firstValue(connection, "SELECT DATABASE()"), "information_schema");
}

TEST(MariadbConnection, SessionUsesUtf8mb4) {
    ZRK_REQUIRE_SERVER();
    MariaConnection connection;
    ASSERT_EQ(connectError(connection, testServer()->settings("mysql")), "");
    // Both the client's and the results' character sets must be utf8mb4.
    EXPECT_EQ(firstValue(connection, "SELECT @@character_set_client"), "utf8mb4");
    EXPECT_EQ(firstValue(connection, "SELECT @@character_set_results"), "utf8mb4");
}

TEST(MariadbConnection, ConnectsFromSeveralThreadsAtOnce) {
    ZRK_REQUIRE_SERVER();
    // The first connections of this process start together: the client library
    // must be set up exactly once.
    std::vector<std::future<std::string>> results;
    // Six connections start together, each connecting and computing 6 * 7 on its own thread; every
    // result must be "42", and any error text shows up in place of it.
    for (int i = 0; i < 6; ++i)
        results.push_back(std::async(std::launch::async, [] {
            MariaConnection connection;
            const std::string error = connectError(connection, testServer()->settings("mysql"));
            return error.empty() ? firstValue(connection, "SELECT 6 * 7") : error;
        }));
    for (auto& result : results) EXPECT_EQ(result.get(), "42");
}

}  // namespace
}  // namespace zrk::db
