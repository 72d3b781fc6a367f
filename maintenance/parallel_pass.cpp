/*
 * Runs one maintenance pass over a database's tables with several sessions, each used by one
 * worker thread. The first session lists the tables. Workers then take batches from a shared
 * WorkQueue and post Started and Finished events under its single mutex. The calling thread drains
 * these events to drive the progress bar, and InOrderReporter passes the finished reports on in
 * list order. After every worker has ended, the error of the lowest failing table index is
 * rethrown as PassFailure carrying the partial report.
 */
#include "maintenance/parallel_pass.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "maintenance/batch.h"
#include "maintenance/passes.h"

namespace zrk {
namespace {

// What a worker tells the calling thread.
struct Event {
    enum class Kind { Started, Finished } kind;
    std::size_t index = 0;
    TableReport report;  // Finished only
    bool named = false;  // Finished only: the table earned its status-line entry
};

// The table counter, the events for the calling thread and the first error,
// all under one mutex. Tables are handed out and announced under the same
// lock, so Started events arrive in list order.
class WorkQueue {
public:
    // running_ starts at the worker count. wait() returns empty only after each worker has called
    // workerDone().
    WorkQueue(std::size_t tableCount, std::size_t workerCount, StopSwitch* stop)
        : count_(tableCount), running_(workerCount), stop_(stop) {}

    // The next tables for a worker, [first, first + count), or nothing when the
    // list is done, a worker failed or a stop was requested.
    std::optional<std::pair<std::size_t, std::size_t>> take(const std::vector<TableEntry>& tables,
                                                             std::size_t batchTables) {
        std::lock_guard lock(mutex_);
        // An earlier failure, the end of the list or an external stop ends the handing out.
        // Batches already taken still finish.
        if (stopping_ || next_ == count_ || (stop_ != nullptr && stop_->requested())) return std::nullopt;
        const std::size_t first = next_;
        const std::size_t count = nextBatchSize(tables, first, batchTables);
        next_ += count;
        // Started events are posted under the same lock that advances next_, so their order
        // matches list order across workers.
        for (std::size_t index = first; index < next_; ++index) post(Event{Event::Kind::Started, index, {}, false});
        return std::pair{first, count};
    }

    void finished(std::size_t index, TableReport report, bool named) {
        std::lock_guard lock(mutex_);
        post(Event{Event::Kind::Finished, index, std::move(report), named});
    }

    void failed(std::size_t index, std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Keeps the error of the lowest table index: failures at 7 and then 3 leave 3's error.
        if (!error_ || index < errorIndex_) {
            error_ = std::move(error);
            errorIndex_ = index;
        }
    }

    void workerDone() {
        std::lock_guard lock(mutex_);
        --running_;
        // Wakes wait() so it can see running_ reach zero.
        changed_.notify_one();
    }

    void stop() {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }

    // Blocks until there is something to dispatch; empty once every worker is done.
    std::vector<Event> wait() {
        std::unique_lock lock(mutex_);
        // Returns every pending event at once and empties the queue. Finished events are posted
        // before workerDone(), so none is lost when running_ reaches zero.
        changed_.wait(lock, [this] { return !events_.empty() || running_ == 0; });
        return std::exchange(events_, {});
    }

    std::exception_ptr error() {
        std::lock_guard lock(mutex_);
        return error_;
    }

private:
    void post(Event event) {
        events_.push_back(std::move(event));
        changed_.notify_one();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    const std::size_t count_;
    std::size_t next_ = 0;
    std::size_t running_;
    StopSwitch* stop_;
    bool stopping_ = false;
    std::vector<Event> events_;
    std::exception_ptr error_;
    std::size_t errorIndex_ = 0;
};

void work(Operation operation, const TableWork& tableWork, const std::vector<TableEntry>& tables,
          const std::string& database, WorkQueue& queue) {
    // Collects the tables that maintainBatch names through nameTable. It is cleared for each batch
    // so a name counts only within its own batch.
    std::vector<std::string> named;
    const NameTable nameTable = [&named](const std::string& table) { named.push_back(table); };
    while (const auto batch = queue.take(tables, tableWork.options.batchTables)) {
        const auto [first, count] = *batch;
        named.clear();
        std::vector<TableResult> results = maintainBatch(operation, tables, first, count, database, tableWork, nameTable);
        // Fewer results than tables asked for also means a stop.
        bool stopped = results.size() < count;
        bool failed = false;
        for (std::size_t k = 0; k < results.size(); ++k) {
            TableResult& result = results[k];
            const bool wasNamed = std::find(named.begin(), named.end(), result.report.name) != named.end();
            if (result.failure) {
                failed = true;
                // The failed table's report is still posted below, so the operator sees it before
                // the pass fails.
                queue.failed(first + k, result.failure);
            }
            stopped = stopped || result.stopped;
            queue.finished(first + k, std::move(result.report), wasNamed);
        }
        if (failed || stopped) break;
    }
    queue.workerDone();
}

// Stops and joins the workers however the calling thread leaves.
class Workers {
public:
    explicit Workers(WorkQueue& queue) : queue_(queue) {}
    // Setting stopping_ first makes every worker's next take() return nothing, so the joins end
    // even when the caller leaves by exception.
    ~Workers() {
        queue_.stop();
        for (std::thread& thread : threads_) thread.join();
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    template <typename Function>
    void start(Function function) {
        threads_.emplace_back(std::move(function));
    }

private:
    WorkQueue& queue_;
    std::vector<std::thread> threads_;
};

// Hands finished tables to the operator in list order, holding back those
// that finish ahead of an earlier one (only those: memory stays flat in the
// number of tables).
class InOrderReporter {
public:
    InOrderReporter(const std::vector<TableEntry>& tables, PassReport& report, Operator& op, bool keepHealthy)
        : tables_(tables), report_(report), op_(op), keepHealthy_(keepHealthy) {}

    void finished(Event& event) {
        // Stores the report, then passes every consecutive index from next_ on. Finishing 2 and
        // then 0 passes 0 and leaves 2 waiting until 1 arrives.
        waiting_.emplace(event.index, Finished{std::move(event.report), event.named});
        for (auto next = waiting_.begin(); next != waiting_.end() && next->first == next_; next = waiting_.begin()) {
            pass(next);
            ++next_;
        }
    }

    // After an error or a stop: whatever finished, past the gaps, in list order.
    void flushRest() {
        while (!waiting_.empty()) pass(waiting_.begin());
    }

private:
    struct Finished {
        TableReport report;
        bool named = false;
    };

    void pass(std::map<std::size_t, Finished>::iterator done) {
        // Only tables their batch named get a " - name" status entry; every report goes to the
        // operator and the pass report.
        if (done->second.named) op_.appendToStatusLine(kStatusSeparator + tables_[done->first].name);
        op_.tableFinished(done->second.report);
        report_.add(std::move(done->second.report), keepHealthy_);
        waiting_.erase(done);
    }

    const std::vector<TableEntry>& tables_;
    PassReport& report_;
    Operator& op_;
    const bool keepHealthy_;
    std::size_t next_ = 0;
    std::map<std::size_t, Finished> waiting_;
};

Session connectedSession(const SessionFactory& makeSession, const ConnectionSettings& settings, StopSwitch* stop) {
    Session session = makeSession();
    // The first session gets the stop switch, so a stop can abandon its connection attempt; the
    // others are opened with none.
    configureAndConnect(*session.connection, settings, stop);
    return session;
}

}  // namespace

PassReport runParallelPass(Operation operation, const SessionFactory& makeSession, std::size_t jobs, Operator& op,
                           const PassOptions& options, StopSwitch* stop) {
    const ConnectionSettings settings = op.connectionSettings();
    std::vector<Session> sessions;
    sessions.push_back(connectedSession(makeSession, settings, stop));
    op.showProgress();
    op.setProgressPosition(0);
    const std::vector<TableEntry> tables = tablesToWorkOn(*sessions.front().query, *sessions.front().connection, options);
    op.setProgressMaximum(static_cast<int>(tables.size()));
    op.setStatusLine("");

    // Clamped to at least one and at most the table count: jobs 8 with 3 tables gives 3 workers,
    // jobs 0 with 10 tables gives 1. No tables gives 0 workers, and wait() returns empty at once.
    const std::size_t workerCount = std::min(std::max<std::size_t>(jobs, 1), tables.size());
    // Listed already: a stop from here on ends the pass through the queue, with its report.
    while (sessions.size() < workerCount) sessions.push_back(connectedSession(makeSession, settings, nullptr));

    PassReport report{operation, settings.database, {}};
    report.tablesListed = tables.size();
    std::exception_ptr error;
    {
        // This scope ends before the rethrow, so every thread is joined and the report is complete
        // when PassFailure takes it.
        WorkQueue queue(tables.size(), workerCount, stop);
        InOrderReporter reporter(tables, report, op, options.keepHealthyTables);
        std::vector<TableWork> tableWork;
        // The reserve keeps the elements in place during the pushes, so the references the workers
        // take to them stay valid.
        tableWork.reserve(workerCount);
        for (std::size_t w = 0; w < workerCount; ++w)
            tableWork.push_back({*sessions[w].query, *sessions[w].connection, options, stop});
        Workers workers(queue);
        for (std::size_t w = 0; w < workerCount; ++w) {
            const TableWork& mine = tableWork[w];
            // Captures by reference. Workers is declared after the queue, the reporter and
            // tableWork, so the threads are joined before these are destroyed.
            workers.start([operation, &mine, &tables, &settings, &queue] {
                work(operation, mine, tables, settings.database, queue);
            });
        }
        for (auto events = queue.wait(); !events.empty(); events = queue.wait()) {
            for (Event& event : events) {
                if (event.kind == Event::Kind::Finished) {
                    reporter.finished(event);
                    continue;
                }
                // The position is 1-based: starting table 0 shows 1.
                op.setProgressPosition(static_cast<int>(event.index + 1));
                op.processEvents();
                op.tableStarted(event.index, tables.size(), tables[event.index].name);
            }
        }
        reporter.flushRest();
        error = queue.error();
        // Set only when there was no error: some table was never done, or one was reported
        // NotChecked.
        report.interrupted = !error && (report.tablesDone() < tables.size() || report.count(Outcome::NotChecked) > 0);
    }
    if (error) {
        try {
            // Only std::exception errors become PassFailure; any other thrown value leaves
            // unchanged.
            std::rethrow_exception(error);
        } catch (const std::exception& failure) {
            throw PassFailure(failure.what(), std::move(report));
        }
    }
    // Reached only without an error, so hiding the progress bar and the completion message happen
    // only on success.
    for (Session& session : sessions) session.query->close();
    op.hideProgress();
    op.showCompletion(report);
    return report;
}

PassRunner parallelPassRunner(const SessionFactory& makeSession, std::size_t jobs, Operator& op,
                              const PassOptions& options, StopSwitch* stop) {
    // The options by value: callers pass them as a temporary (the default) and keep the runner.
    return [&makeSession, jobs, &op, options, stop](Operation operation) {
        return runParallelPass(operation, makeSession, jobs, op, options, stop);
    };
}

std::optional<PassReport> checkAndRepairDatabase(const SessionFactory& makeSession, std::size_t jobs, Operator& op) {
    // The runner here uses default PassOptions.
    return checkAndRepairDatabase(parallelPassRunner(makeSession, jobs, op), op);
}

std::vector<PassReport> optimizeAndAnalyzeDatabase(const SessionFactory& makeSession, std::size_t jobs, Operator& op) {
    return optimizeAndAnalyzeDatabase(parallelPassRunner(makeSession, jobs, op), op);
}

}  // namespace zrk
