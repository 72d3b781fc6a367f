// Statements that wait: a table held by another session answers within the
// session's lock wait, and a running statement can be cut short from another
// thread.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "db/mariadb_connection.h"
#include "tests/support/error_text.h"
#include "tests/support/test_server.h"

namespace zrk::db {
namespace {

using test::AdminSession;
using test::Rows;
using test::ScratchDatabase;
using test::testServer;

constexpr auto kHangBound = std::chrono::seconds(60);  // bounds a hang; no test measures speed

// Every row of `sql` as "Msg_type | Msg_text" (CHECK TABLE's last two columns),
// or "error: " and the message when it fails.
std::string answerOf(MariaQuery& query, const std::string& sql) {
    try {
        query.setSql(sql);
        query.open();
        std::string rows;
        for (; !query.eof(); query.next())
            rows += query.fieldByName("Msg_type") + " | " + query.fieldByName("Msg_text") + "\n";
        query.close();
        return rows;
    } catch (const std::runtime_error& e) {
        return std::string("error: ") + e.what();
    }
}

std::string firstValue(MariaConnection& connection, const std::string& sql) {
    MariaQuery query(connection);
    query.setSql(sql);
    query.open();
    return query.field(0);
}

// Waits until session `id` runs a statement starting with `start`.
void waitUntilRunning(AdminSession& admin, const std::string& id, const std::string& start) {
    const auto deadline = std::chrono::steady_clock::now() + kHangBound;
    while (admin.rows("SELECT 1 FROM information_schema.processlist WHERE id = " + id + " AND info LIKE '" + start +
                      "%'")
               .empty()) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the statement never started");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A scratch table that another session holds with LOCK TABLES ... WRITE.
class MariadbHeldTable : public testing::Test {
protected:
    void SetUp() override {
        ZRK_REQUIRE_SERVER();
        database_ = std::make_unique<ScratchDatabase>("zrk_held");
        database_->createTable("held", "MyISAM", 3);
        holder_ = std::make_unique<AdminSession>();
        holder_->exec("USE `" + database_->name() + "`");
        holder_->exec("LOCK TABLES held WRITE");
    }
    void TearDown() override {
        if (holder_) holder_->exec("UNLOCK TABLES");
    }

    ConnectionSettings settings(unsigned lockWaitSeconds) const {
        ConnectionSettings s = testServer()->settings(database_->name());
        s.lockWaitTimeoutSeconds = lockWaitSeconds;
        return s;
    }

    std::unique_ptr<ScratchDatabase> database_;
    std::unique_ptr<AdminSession> holder_;
};

TEST_F(MariadbHeldTable, CheckAnswersWithRowsOnceTheLockWaitIsOver) {
    MariaConnection connection;
    connection.configure(settings(2));
    connection.setConnected(true);
    MariaQuery query(connection);
    auto answer = std::async(std::launch::async, [&] { return answerOf(query, "CHECK TABLE held"); });
    ASSERT_EQ(answer.wait_for(kHangBound), std::future_status::ready) << "CHECK waited for the lock unbounded";
    EXPECT_EQ(answer.get(),
              "Error | Lock wait timeout exceeded; try restarting transaction\n"
              "status | Operation failed\n");
}

TEST_F(MariadbHeldTable, ACheckWaitingForTheLockIsCutShort) {
    MariaConnection connection;
    connection.configure(settings(600));
    connection.setConnected(true);
    const std::string id = firstValue(connection, "SELECT CONNECTION_ID()");
    MariaQuery query(connection);
    auto answer = std::async(std::launch::async, [&] { return answerOf(query, "CHECK TABLE held"); });
    AdminSession watcher;
    waitUntilRunning(watcher, id, "CHECK TABLE");
    connection.cancelStatement();
    ASSERT_EQ(answer.wait_for(kHangBound), std::future_status::ready) << "the CHECK was not cut short";
    // What the server answers to a CHECK cut short: rows, not an error, and
    // rows that look like damage. A caller must take this for "not checked".
    EXPECT_EQ(answer.get(), "Error | Query execution was interrupted\nerror | Corrupt\n");
    EXPECT_EQ(firstValue(connection, "SELECT 6 * 7"), "42") << "the session stays usable";
}

TEST(MariadbCancelStatement, CutsShortASleepAndLeavesTheSessionUsable) {
    ZRK_REQUIRE_SERVER();
    MariaConnection connection;
    connection.configure(testServer()->settings("mysql"));
    connection.setConnected(true);
    EXPECT_NE(connection.serverVersion().find("MariaDB"), std::string::npos) << connection.serverVersion();
    const std::string id = firstValue(connection, "SELECT CONNECTION_ID()");
    auto slept = std::async(std::launch::async,
                            [&] { return test::errorOf([&] { firstValue(connection, "SELECT SLEEP(30)"); }); });
    AdminSession watcher;
    waitUntilRunning(watcher, id, "SELECT SLEEP");
    connection.cancelStatement();
    ASSERT_EQ(slept.wait_for(kHangBound), std::future_status::ready) << "the sleep was not cut short";
    EXPECT_EQ(slept.get(), "SQL Error: Query execution was interrupted");
    EXPECT_EQ(firstValue(connection, "SELECT CONNECTION_ID()"), id);
}

TEST(MariadbCancelStatement, DoesNothingWithoutASession) {
    ZRK_REQUIRE_SERVER();
    MariaConnection connection;
    connection.configure(testServer()->settings("mysql"));
    connection.cancelStatement();  // never connected
    EXPECT_EQ(connection.serverVersion(), "");
    connection.setConnected(true);
    connection.setConnected(false);
    connection.cancelStatement();  // closed again
    EXPECT_FALSE(connection.connected());
}

}  // namespace
}  // namespace zrk::db
