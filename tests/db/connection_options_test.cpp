// Sockets, option files, TLS and the lock wait of every session, against the
// test server (which also speaks TLS with a certificate its fixture made).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "db/mariadb_connection.h"
#include "tests/support/error_text.h"
#include "tests/support/test_server.h"

namespace zrk::db {
namespace {

using test::errorOf;
using test::testServer;

// Opens sql on connection and returns the first field of the row the query stands on as text; any
// error from the query propagates to the caller.
std::string firstValue(MariaConnection& connection, const std::string& sql) {
    MariaQuery query(connection);
    query.setSql(sql);
    query.open();
    return query.field(0);
}

// Who we are on the server and how we came: "user@localhost" over the socket,
// "user@127.0.0.1" over TCP.
std::string whoAndHow(MariaConnection& connection) {
    // USER() gives "name@host"; keeping the part before the first '@' leaves the account name.
    const std::string user = firstValue(connection, "SELECT SUBSTRING_INDEX(USER(), '@', 1)");
    const std::string host =
        firstValue(connection, "SELECT SUBSTRING_INDEX(HOST, ':', 1) FROM information_schema.PROCESSLIST "
                               "WHERE ID = CONNECTION_ID()");
    return user + "@" + host;
}

// Throws when the connection fails; callers that expect failure wrap it in errorOf.
std::string connectAndTell(const ConnectionSettings& settings) {
    MariaConnection connection;
    connection.configure(settings);
    connection.setConnected(true);
    return whoAndHow(connection);
}

// A scratch folder with option files in it.
class OptionFiles {
public:
    OptionFiles() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zrk-options-test-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place, which is why it is given pattern's own
        // buffer; the folder exists once it returns.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        folder_ = pattern;
    }
    // The error_code overload is used so that the destructor cannot throw, even if the folder is
    // already gone.
    ~OptionFiles() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    OptionFiles(const OptionFiles&) = delete;
    OptionFiles& operator=(const OptionFiles&) = delete;

    // The temporary ofstream is flushed and closed at the end of its statement, so the file is
    // complete before its path is returned. A second write with the same name replaces the file.
    std::string write(const std::string& name, const std::string& text) {
        const auto path = folder_ / name;
        std::ofstream(path) << text;
        return path.string();
    }

private:
    std::filesystem::path folder_;
};

// A second account, so that a test can tell whose user name and password won;
// one per test process, since ctest runs tests side by side.
const std::string& otherUser() {
    // The process id in the name keeps test processes that run at the same time from creating or
    // dropping each other's account.
    static const std::string name = "zrk_of_" + std::to_string(::getpid());
    return name;
}
constexpr const char* kOtherPassword = "optfile-secret";

class OtherAccount : public testing::Test {
protected:

    void SetUp() override {
        ZRK_REQUIRE_SERVER();
        admin_.emplace();
        for (const char* host : {"127.0.0.1", "localhost"}) {
            admin_->exec("CREATE OR REPLACE USER '" + otherUser() + "'@'" + host + "' IDENTIFIED BY '" +
                         kOtherPassword + "'");
        }
    }
    // If SetUp stopped before admin_ was filled, nothing was created, so nothing is dropped.
    void TearDown() override {
        if (!admin_) return;
        for (const char* host : {"127.0.0.1", "localhost"})
            admin_->exec("DROP USER IF EXISTS '" + otherUser() + "'@'" + host + "'");
    }

private:
    std::optional<test::AdminSession> admin_;
};

struct PrecedenceCase {
    const char* name;
    // The option file's text; {SOCKET}, {PORT}, {USER}, {PASSWORD}, {OTHER}, {OTHERPW} are filled in.
    std::string optionFile;
    // Stored settings: the test server's own account over TCP unless changed here.
    std::string storedHost;  // empty: 127.0.0.1:<port>
    std::string storedUser;  // empty: the test account
    std::string storedPassword;
    // Given on the command line.
    std::optional<std::string> givenUser;
    std::optional<std::string> givenPassword;
    // 0 gives the test server's own port, while 1 gives the next port up.
    std::optional<unsigned> givenPortOffset;  // given port = test port + this (0 for the right one)
    // Stays empty when the case gives no socket, since filled("") is "".
    std::string socket;                       // "{SOCKET}" for the server's socket
    std::string expected;                     // whoAndHow(), or "error"
};

// Lets gtest print a failing case by its name instead of its bytes.
void PrintTo(const PrecedenceCase& c, std::ostream* out) { *out << c.name; }

// Replaces every occurrence of each placeholder with its value from the test server or the second
// account. The next search starts after the inserted value, so a value that contains a placeholder
// is not expanded again and the loop always ends.
std::string filled(std::string text) {
    const test::TestServer& server = *testServer();
    const std::pair<std::string, std::string> fields[] = {
        {"{SOCKET}", server.socket},          {"{PORT}", std::to_string(server.port)},
        {"{USER}", server.user},              {"{PASSWORD}", server.password},
        {"{OTHER}", otherUser()},             {"{OTHERPW}", kOtherPassword},
    };
    for (const auto& [from, to] : fields) {
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }
    return text;
}

// Each case gets the second account from OtherAccount and its own PrecedenceCase from the
// parameter.
class OptionFilePrecedence : public OtherAccount, public testing::WithParamInterface<PrecedenceCase> {};

// Command line first, then the option file, then the settings file.
TEST_P(OptionFilePrecedence, CommandLineThenOptionFileThenSettingsFile) {
    const PrecedenceCase& c = GetParam();
    const test::TestServer& server = *testServer();
    OptionFiles files;
    // Starts from the test server's own account over TCP with no database; the case then overrides
    // only the fields it sets.
    ConnectionSettings settings = server.settings("");
    if (!c.storedHost.empty()) settings.host = filled(c.storedHost);
    if (!c.storedUser.empty()) settings.user = filled(c.storedUser);
    if (!c.storedPassword.empty()) settings.password = filled(c.storedPassword);
    if (!c.optionFile.empty()) settings.defaultsFile = files.write("my.cnf", filled(c.optionFile));
    // The given flags mark a value as coming from the command line, which is what lets it outrank
    // the option file.
    if (c.givenUser) {
        settings.user = filled(*c.givenUser);
        settings.given.user = true;
    }
    if (c.givenPassword) {
        settings.password = filled(*c.givenPassword);
        settings.given.password = true;
    }
    if (c.givenPortOffset) {
        // A given port also marks the host name as given. For example, offset 1 aims at the test
        // port plus one even when the file names the right port.
        settings.host = "127.0.0.1:" + std::to_string(server.port + static_cast<int>(*c.givenPortOffset));
        settings.given.hostName = true;
        settings.given.port = true;
    }
    // Always assigned, so an empty socket in the case means none.
    settings.socket = filled(c.socket);

    std::string outcome;
    const std::string error = errorOf([&] { outcome = connectAndTell(settings); });
    // Any failure becomes "error", and the error text is printed when the outcome does not match.
    if (!error.empty()) outcome = "error";
    EXPECT_EQ(outcome, filled(c.expected)) << error;
}

// The fields run name, option file, stored host, user and password, given user, given password,
// given port offset, socket, expected. In OwnGroupBeatsClientGroup, [client] holds wrong
// credentials and [zrktamir-cli] holds the second account, so the second account connects over TCP
// and the [mysql] group is not used.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionFilePrecedence,
    testing::Values(
        PrecedenceCase{"NoOptionFileUsesTheSettings", "", "", "", "", {}, {}, {}, "", "{USER}@127.0.0.1"},
        PrecedenceCase{"OptionFileBeatsStoredUserAndPassword",
                       "[client]\nuser={OTHER}\npassword={OTHERPW}\n", "", "", "", {}, {}, {}, "",
                       "{OTHER}@127.0.0.1"},
        PrecedenceCase{"OwnGroupBeatsClientGroup",
                       "[client]\nuser=nobody-here\npassword=wrong\n[zrktamir-cli]\nuser={OTHER}\n"
                       "password={OTHERPW}\n[mysql]\nuser=not-ours\n",
                       "", "", "", {}, {}, {}, "", "{OTHER}@127.0.0.1"},
        PrecedenceCase{"OtherProgramsGroupsAreNotRead", "[mysqldump]\nuser={OTHER}\npassword={OTHERPW}\n", "", "", "",
                       {}, {}, {}, "", "{USER}@127.0.0.1"},
        PrecedenceCase{"GivenUserAndPasswordBeatTheOptionFile", "[client]\nuser={OTHER}\npassword={OTHERPW}\n", "", "",
                       "", "{USER}", "{PASSWORD}", {}, "", "{USER}@127.0.0.1"},
        PrecedenceCase{"GivenPasswordAloneBeatsTheFilesPassword", "[client]\npassword=wrong\n", "", "", "", {},
                       "{PASSWORD}", {}, "", "{USER}@127.0.0.1"},
        PrecedenceCase{"OptionFileHostAndPortBeatStoredOnes",
                       "[client]\nhost=127.0.0.1\nport={PORT}\n", "127.0.0.1:1", "", "", {}, {}, {}, "",
                       "{USER}@127.0.0.1"},
        PrecedenceCase{"GivenPortBeatsTheFilesPort", "[client]\nport=1\n", "", "", "", {}, {}, 0u, "",
                       "{USER}@127.0.0.1"},
        PrecedenceCase{"GivenWrongPortIsNotRescuedByTheFile", "[client]\nport={PORT}\n", "", "", "", {}, {}, 1u, "",
                       "error"},
        PrecedenceCase{"OptionFileSocketBeatsStoredTcpHost",
                       "[client]\nhost=localhost\nsocket={SOCKET}\nuser={OTHER}\npassword={OTHERPW}\n",
                       "127.0.0.1:1", "wrong", "wrong", {}, {}, {}, "", "{OTHER}@localhost"},
        PrecedenceCase{"GivenSocketBeatsTheFilesHost", "[client]\nhost=192.0.2.1\nport=1\n", "", "", "", {}, {}, {},
                       "{SOCKET}", "{USER}@localhost"}),
    [](const testing::TestParamInfo<PrecedenceCase>& param) { return std::string(param.param.name); });

// The file Debian's server package leaves for maintenance scripts.
TEST_F(OtherAccount, DebianCnfShapedFileConnectsWhateverTheSettingsSay) {
    // The stored host, user and password cannot connect, so success can come only from the file.
    // The [mysql_upgrade] group's root user must not be read, since the expected user is the
    // second account.
    const test::TestServer& server = *testServer();
    OptionFiles files;
    ConnectionSettings settings;
    settings.protocol = "mysql-5";
    // Reaching the right server here would show the file was ignored.
    settings.host = "192.0.2.1:3306";  // stored settings that would never connect
    settings.user = "wrong";
    settings.password = "wrong";
    settings.defaultsFile = files.write("debian.cnf", "# Automatically generated for Debian scripts. DO NOT TOUCH!\n"
                                                      "[client]\n"
                                                      "host     = localhost\n"
                                                      "user     = " + otherUser() + "\n"
                                                      "password = " + kOtherPassword + "\n"
                                                      "socket   = " + server.socket + "\n"
                                                      "[mysql_upgrade]\n"
                                                      "host     = localhost\n"
                                                      "user     = root\n");
    // "@localhost" shows that the file's socket was used, not a TCP host.
    EXPECT_EQ(connectAndTell(settings), otherUser() + "@localhost");
}

TEST(OptionFile, MissingOrUnreadableFileIsNamedInTheError) {
    ZRK_REQUIRE_SERVER();
    ConnectionSettings settings = testServer()->settings("");
    settings.defaultsFile = "/nonexistent/zrk.cnf";
    // The error text must end with the exact path given as defaultsFile.
    EXPECT_EQ(errorOf([&] { connectAndTell(settings); }), "Seçenek dosyası okunamadı: /nonexistent/zrk.cnf");
}

TEST(Socket, GivenSocketConnectsThroughItWhateverTheHost) {
    ZRK_REQUIRE_SERVER();
    ConnectionSettings settings = testServer()->settings("");
    // A host that is not the test server, so only the socket can lead to it.
    settings.host = "192.0.2.1:1";
    settings.socket = testServer()->socket;
    EXPECT_EQ(connectAndTell(settings), testServer()->user + "@localhost");

    // A socket path that does not exist must end in an error.
    settings.socket = "/nonexistent/mysqld.sock";
    EXPECT_NE(errorOf([&] { connectAndTell(settings); }), "");
}

TEST(LockWaitTimeout, EverySessionGetsItAndZeroLeavesTheServersValue) {
    ZRK_REQUIRE_SERVER();
    // Read through the admin session before any test connection, as the value that a session with
    // a timeout of 0 must keep.
    const std::string serverValue = [] {
        test::AdminSession admin;
        return admin.rows("SELECT @@GLOBAL.lock_wait_timeout").at(0).at(0);
    }();
    // 7 must become the session's value, while 0 must leave the global one in force; SCOPED_TRACE
    // labels each failure with the value under test.
    for (const unsigned seconds : {7u, 0u}) {
        SCOPED_TRACE(seconds);
        ConnectionSettings settings = testServer()->settings("");
        settings.lockWaitTimeoutSeconds = seconds;
        MariaConnection connection;
        connection.configure(settings);
        connection.setConnected(true);
        EXPECT_EQ(firstValue(connection, "SELECT @@SESSION.lock_wait_timeout"),
                  seconds == 0 ? serverValue : std::to_string(seconds));
    }
}

class Tls : public testing::Test {
protected:
    void SetUp() override {
        ZRK_REQUIRE_SERVER();
        // Runs only when the test server has a CA path for TLS.
        if (testServer()->tlsCa.empty()) GTEST_SKIP() << "the test server was started without TLS";
    }

    // Takes the settings by value and returns the changed copy, so the caller's settings stay
    // plain.
    static ConnectionSettings withTls(ConnectionSettings settings, const std::filesystem::path& ca) {
        settings.tls.enabled = true;
        settings.tls.ca = ca.string();
        settings.tls.verifyServerCert = true;
        return settings;
    }

    // Connects and returns the session's Ssl_cipher value, whose column 1 is the value; a plain
    // session gives an empty value, and a missing row gives "". A failed connection throws out of
    // here.
    static std::string cipherOf(const ConnectionSettings& settings) {
        MariaConnection connection;
        connection.configure(settings);
        connection.setConnected(true);
        MariaQuery query(connection);
        query.setSql("SHOW SESSION STATUS LIKE 'Ssl_cipher'");
        query.open();
        return query.eof() ? std::string() : query.field(1);
    }
};

TEST_F(Tls, VerifiedConnectionWithTheServersCaIsEncrypted) {
    EXPECT_NE(cipherOf(withTls(testServer()->settings(""), testServer()->tlsCa)), "");
    // Without TLS settings the session stays plain: the cipher above is ours.
    EXPECT_EQ(cipherOf(testServer()->settings("")), "");
}

TEST_F(Tls, AnotherCaIsRefused) {
    // tlsOtherCa is not the CA that signed the server's certificate, so verification must fail the
    // connection.
    const std::string error =
        errorOf([&] { cipherOf(withTls(testServer()->settings(""), testServer()->tlsOtherCa)); });
    EXPECT_NE(error, "");
}

TEST_F(Tls, AccountThatRequiresTlsIsRefusedWithoutItAndAdmittedWithIt) {
    test::AdminSession admin;
    const std::string user = "zrk_tls_" + std::to_string(::getpid());
    admin.exec("CREATE OR REPLACE USER '" + user + "'@'127.0.0.1' IDENTIFIED BY 'tls-secret' REQUIRE SSL");
    ConnectionSettings settings = testServer()->settings("");
    settings.user = user;
    settings.password = "tls-secret";
    // Both attempts run inside errorOf, so the DROP below is reached even when one of them fails.
    const std::string plainError = errorOf([&] { cipherOf(settings); });
    std::string cipher;
    const std::string tlsError = errorOf([&] { cipher = cipherOf(withTls(settings, testServer()->tlsCa)); });
    admin.exec("DROP USER '" + user + "'@'127.0.0.1'");

    // Without TLS the server refuses this account as access denied.
    EXPECT_NE(plainError.find("Access denied"), std::string::npos) << plainError;
    EXPECT_EQ(tlsError, "");
    EXPECT_NE(cipher, "");
}

// The option file is read inside the library after our settings; the command
// line's TLS settings must still be the ones in force.
TEST_F(Tls, CommandLineTlsBeatsTheOptionFilesTls) {
    OptionFiles files;
    // The given CA is the wrong one and the file names the right one, so a successful connection
    // would mean the file's CA had replaced the given one.
    ConnectionSettings settings = withTls(testServer()->settings(""), testServer()->tlsOtherCa);
    settings.defaultsFile = files.write("my.cnf", "[client]\nssl-ca=" + testServer()->tlsCa.string() + "\n");
    EXPECT_NE(errorOf([&] { cipherOf(settings); }), "") << "the option file's CA replaced the given one";

    // The reverse: the given CA is right and the program's own group names the wrong CA with
    // verification off; the session must still be encrypted.
    settings = withTls(testServer()->settings(""), testServer()->tlsCa);
    settings.defaultsFile = files.write("other.cnf", "[zrktamir-cli]\nssl-ca=" + testServer()->tlsOtherCa.string() +
                                                         "\nssl-verify-server-cert=0\n");
    EXPECT_NE(cipherOf(settings), "");
}

TEST_F(Tls, OptionFileAloneCanAskForVerifiedTls) {
    OptionFiles files;
    ConnectionSettings settings = testServer()->settings("");
    // The settings ask for no TLS, so verification here comes from the file alone: with the wrong
    // CA the connection must fail.
    settings.defaultsFile = files.write("my.cnf", "[client]\nssl-ca=" + testServer()->tlsOtherCa.string() +
                                                      "\nssl-verify-server-cert=1\n");
    EXPECT_NE(errorOf([&] { cipherOf(settings); }), "");
    settings.defaultsFile = files.write("good.cnf", "[client]\nssl-ca=" + testServer()->tlsCa.string() +
                                                        "\nssl-verify-server-cert=1\n");
    // With the right CA and verification turned on from the file, the session must be encrypted.
    EXPECT_NE(cipherOf(settings), "");
}

}  // namespace
}  // namespace zrk::db
