// zrktamir-cli's connection options end to end: option files, the socket, TLS
// and the lock wait, against the tests' server (run without a terminal).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "tests/cli/child_process.h"
#include "tests/support/test_server.h"
#include "tests/support/platform_traits.h"

namespace zrk::test {
namespace {

using ::testing::HasSubstr;

// Settings that would never connect: every test below reaches the server only
// through what it gives.
class CliConnectionOptions : public ::testing::Test {
protected:
    // Each test gets its own folder, named by the process id and a counter, so concurrent test
    // processes and repeated tests never share files; it holds the settings file and the password
    // file.
    void SetUp() override {
        ZRK_REQUIRE_SERVER();
        // The static counter numbers fixtures within one process, and the process id in the name
        // separates one process from another.
        static std::atomic<int> counter{0};
        folder_ = std::filesystem::temp_directory_path() /
                  ("zrk-cli-conn-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(folder_);
        // CRLF line endings in a [SECURITY] section; port 1 on loopback and the account "wrong"
        // are what a run falls back to for anything the test does not pass.
        write("ZRK-WIN32.INI", "[SECURITY]\r\nDB_SERVER=127.0.0.1:1\r\nUSERNAME=wrong\r\nPASSWORD=wrong\r\n"
                               "DB_NAME=mysql\r\nDB_TYPE=mysql-5\r\n");
        write("parola", testServer()->password + "\n");
    }
    void TearDown() override {
        // Removal errors are swallowed so cleanup cannot fail a test; folder_ stays empty if SetUp
        // returned before setting it.
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }

    std::string write(const std::string& name, const std::string& text) const {
        // Binary mode writes the text's line endings exactly as given; the temporary stream closes
        // at the end of the statement, so the file is complete before its path is returned.
        std::ofstream(folder_ / name, std::ios::binary) << text;
        return (folder_ / name).string();
    }

    ChildResult cli(std::vector<std::string> arguments) const {
        // --settings always comes first, so every run reads the wrong settings file and the test's
        // own arguments follow it.
        std::vector<std::string> all{"--settings", (folder_ / "ZRK-WIN32.INI").string()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return runProgram(ZRK_CLI_PATH, all);
    }
    std::string passwordFile() const { return (folder_ / "parola").string(); }
    const TestServer& server() const { return *testServer(); }
    std::string port() const { return std::to_string(server().port); }

private:
    std::filesystem::path folder_;
};

TEST_F(CliConnectionOptions, DebianCnfShapedOptionFileBeatsTheSettingsFile) {
    if (test::kWindows) GTEST_SKIP() << "a local socket: POSIX only (a named pipe on Windows is not built yet)";
    // Spaces around '=' as in a Debian-generated option file; host=localhost together with socket=
    // sends the client through the local socket.
    const std::string file = write("debian.cnf", "[client]\nhost     = localhost\nuser     = " + server().user +
                                                     "\npassword = " + server().password +
                                                     "\nsocket   = " + server().socket + "\n");
    const ChildResult result = cli({"--defaults-file", file, "test"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

TEST_F(CliConnectionOptions, CommandLineBeatsTheOptionFile) {
    const std::string file =
        write("my.cnf", "[client]\nhost=127.0.0.1\nport=" + port() + "\nuser=nobody-here\npassword=wrong\n");
    // With only the option file's unknown account the run exits 2; adding --user and
    // --password-file makes it succeed, while host and port still come from the file.
    EXPECT_EQ(cli({"--defaults-file", file, "test"}).exitCode, 2);
    const ChildResult result =
        cli({"--defaults-file", file, "--user", server().user, "--password-file", passwordFile(), "test"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

TEST_F(CliConnectionOptions, UnreadableOptionFileIsNamed) {
    // The run exits 2 and names the missing path on stderr.
    const ChildResult result = cli({"--defaults-file", "/nonexistent/zrk.cnf", "test"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_THAT(result.err, HasSubstr("/nonexistent/zrk.cnf"));
}

TEST_F(CliConnectionOptions, SocketReachesTheServerWhateverTheHost) {
    if (test::kWindows) GTEST_SKIP() << "a local socket: POSIX only (a named pipe on Windows is not built yet)";
    const ChildResult result = cli({"--socket", server().socket, "--user", server().user, "--password-file",
                                    passwordFile(), "test"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

class CliTls : public CliConnectionOptions {
protected:
    void SetUp() override {
        CliConnectionOptions::SetUp();
        // A skip in the base SetUp ends this one too, before server() is touched.
        if (IsSkipped()) return;
        if (server().tlsCa.empty()) GTEST_SKIP() << "the test server was started without TLS";
    }
    // The password goes to its own file, tls-parola, rewritten on each call; the TLS options are
    // placed before the command "test".
    ChildResult testWith(const std::string& user, const std::string& password, std::vector<std::string> tls) {
        // information_schema: a database every account may use.
        std::vector<std::string> arguments{"--host", server().hostWithPort(), "--user", user, "--password-file",
                                           write("tls-parola", password + "\n"), "--database", "information_schema"};
        arguments.insert(arguments.end(), tls.begin(), tls.end());
        arguments.push_back("test");
        return cli(arguments);
    }
};

TEST_F(CliTls, VerifiedTlsWithTheServersCaConnectsAndAnotherCaIsRefused) {
    if (test::kWindows) GTEST_SKIP() << "TLS through Schannel against the tests' own CA is not exercised under Wine";
    const ChildResult good = testWith(server().user, server().password,
                                      {"--ssl", "--ssl-ca", server().tlsCa.string(), "--ssl-verify-server-cert"});
    EXPECT_EQ(good.exitCode, 0) << good.err;
    // Here --ssl is left out, but --ssl-ca with --ssl-verify-server-cert still asks for a verified
    // connection; the other CA cannot verify the server's certificate, so the run exits 2.
    const ChildResult wrong =
        testWith(server().user, server().password, {"--ssl-ca", server().tlsOtherCa.string(), "--ssl-verify-server-cert"});
    EXPECT_EQ(wrong.exitCode, 2);
}

TEST_F(CliTls, AccountThatRequiresTlsNeedsSsl) {
    if (test::kWindows) GTEST_SKIP() << "TLS through Schannel against the tests' own CA is not exercised under Wine";
    AdminSession admin;
    // The process id keeps concurrent test processes apart, and CREATE OR REPLACE overwrites an
    // account left by an earlier run.
    const std::string user = "zrk_cli_tls_" + std::to_string(::getpid());
    admin.exec("CREATE OR REPLACE USER '" + user + "'@'127.0.0.1' IDENTIFIED BY 'tls-secret' REQUIRE SSL");
    const ChildResult plain = testWith(user, "tls-secret", {});
    const ChildResult tls = testWith(user, "tls-secret", {"--ssl", "--ssl-ca", server().tlsCa.string()});
    admin.exec("DROP USER '" + user + "'@'127.0.0.1'");
    // REQUIRE SSL refuses the plain connection with "Access denied" and exit 2.
    EXPECT_EQ(plain.exitCode, 2);
    EXPECT_THAT(plain.err, HasSubstr("Access denied"));
    EXPECT_EQ(tls.exitCode, 0) << tls.err;
}

// A table another session holds: the statement gives up after the given wait
// (the test server's own value is 5 s) and the table is reported, not waited on.
TEST_F(CliConnectionOptions, LockWaitTimeoutReachesTheStatementsOfThePass) {
    ScratchDatabase db("zrk_cli_lock");
    db.createTable("held", "MyISAM", 3);
    AdminSession holder;
    // This second session's WRITE lock blocks every statement the run sends to `held` until
    // UNLOCK; with --lock-wait-timeout 1 they give up after about a second.
    holder.exec("LOCK TABLES `" + db.name() + "`.`held` WRITE");
    const ChildResult result = cli({"--host", server().hostWithPort(), "--user", server().user, "--password-file",
                                    passwordFile(), "--database", db.name(), "--lock-wait-timeout", "1", "--yes",
                                    "check"});
    // The lock is released only after the run has returned, so it was held for the whole run.
    holder.exec("UNLOCK TABLES");
    EXPECT_NE(result.exitCode, 0);
    // Both streams are searched, since the timeout may be reported on either.
    EXPECT_THAT(result.out + result.err, HasSubstr("Lock wait timeout exceeded"));
}

}  // namespace
}  // namespace zrk::test
