#pragma once
// A request to stop a pass, made from another thread (a signal watcher, the
// window's thread) while the pass runs.
//
// The pass looks at it before each table. A statement that only reads (CHECK,
// ANALYZE) may also be cut short: while one runs, the pass registers its
// connection here, and a request cancels that statement. REPAIR and OPTIMIZE
// are never cut, since stopping them half-way can leave a table worse.

#include <atomic>
#include <mutex>
#include <vector>

#include "maintenance/connection.h"

namespace zrk {

class StopSwitch {
public:
    // Any thread; idempotent.
    void request();
    bool requested() const { return requested_.load(std::memory_order_acquire); }

    // While alive, a stop request cancels the statement running on `connection`.
    class CuttableStatement {
    public:
        CuttableStatement(StopSwitch* stop, Connection& connection);
        ~CuttableStatement();
        CuttableStatement(const CuttableStatement&) = delete;
        CuttableStatement& operator=(const CuttableStatement&) = delete;

    private:
        StopSwitch* stop_;
        Connection& connection_;
    };

private:
    std::atomic<bool> requested_{false};
    std::mutex mutex_;  // guards cuttable_ and every cancelStatement() call
    std::vector<Connection*> cuttable_;
};

}  // namespace zrk
