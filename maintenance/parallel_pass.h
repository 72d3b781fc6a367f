#pragma once
// A pass over the tables of one database on several connections at once.
//
// Tables are handed out in list order to one worker thread per connection;
// each table is still checked then repaired (or optimized, or analyzed) on a
// single connection, with the same statements as the one-connection pass. The
// Operator is only ever called on the calling thread: progress and
// tableStarted as tables are handed out, and status-line entries and
// tableFinished in list order. When every table ends well or as a problem
// table, the report, the status line and the completion message come out as
// the one-connection pass makes them. An error (or a stop request) ends the
// hand-out; the tables other workers finish after it are still reported, in
// list order, and the error is rethrown as a PassFailure carrying them (when
// several fail, the one earliest in the list).

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "maintenance/connection.h"
#include "maintenance/operator.h"
#include "maintenance/passes.h"
#include "maintenance/report.h"

namespace zrk {

// A connection and the query bound to it; the query goes first when destroyed.
struct Session {
    std::unique_ptr<Connection> connection;
    std::unique_ptr<Query> query;
};

// Makes a new, not yet connected session. Called on the calling thread only.
using SessionFactory = std::function<Session()>;

// One whole pass without its confirmation, over at most `jobs` connections
// (never more than there are tables).
PassReport runParallelPass(Operation operation, const SessionFactory& makeSession, std::size_t jobs, Operator& op,
                           const PassOptions& options = {}, StopSwitch* stop = nullptr);

// Runs each pass it is given over `jobs` connections; keeps references to
// `makeSession`, `op` and `stop`, and a copy of `options`.
PassRunner parallelPassRunner(const SessionFactory& makeSession, std::size_t jobs, Operator& op,
                              const PassOptions& options = {}, StopSwitch* stop = nullptr);

// The "&Düzelt" and "&Optimize" actions over `jobs` connections: the same
// confirmations as the one-connection versions in passes.h.
std::optional<PassReport> checkAndRepairDatabase(const SessionFactory& makeSession, std::size_t jobs, Operator& op);
std::vector<PassReport> optimizeAndAnalyzeDatabase(const SessionFactory& makeSession, std::size_t jobs, Operator& op);

}  // namespace zrk
