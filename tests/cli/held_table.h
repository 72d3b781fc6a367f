#pragma once
// Another session's hold on a table, and what the tests read of the server
// while the program runs.

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/test_server.h"

namespace zrk::test {

inline long long globalStatus(AdminSession& session, const std::string& name) {
    return std::stoll(session.rows("SHOW GLOBAL STATUS LIKE '" + name + "'").at(0).at(1));
}

// LOCK TABLES ... WRITE from a session of its own, held until released or destroyed.
class HeldTable {
public:
    HeldTable(const std::string& database, const std::string& table) {
        session_.exec("USE `" + database + "`");
        session_.exec("LOCK TABLES `" + table + "` WRITE");
    }
    ~HeldTable() { release(); }
    HeldTable(const HeldTable&) = delete;
    HeldTable& operator=(const HeldTable&) = delete;
    void release() { session_.exec("UNLOCK TABLES"); }

private:
    AdminSession session_;
};

// Waits (bounded) until a statement LIKE `pattern` in `database` waits on a lock.
inline bool waitsOnALock(const std::string& database, const std::string& pattern) {
    AdminSession admin;
    for (int i = 0; i < 300; ++i) {
        const Rows rows = admin.rows(
            "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '" + database + "' AND INFO LIKE '" +
            pattern + "' AND STATE LIKE 'Waiting for%lock%'");
        if (rows.at(0).at(0) != "0") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace zrk::test
