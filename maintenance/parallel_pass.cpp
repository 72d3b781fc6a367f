#include "maintenance/parallel_pass.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "maintenance/passes.h"

namespace zrk {
namespace {

constexpr const char* kStatusSeparator = " - ";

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
    WorkQueue(std::size_t tableCount, std::size_t workerCount) : count_(tableCount), running_(workerCount) {}

    // The next table for a worker, or nothing when the list is done or a
    // worker failed.
    std::optional<std::size_t> take() {
        std::lock_guard lock(mutex_);
        if (stopping_ || next_ == count_) return std::nullopt;
        const std::size_t index = next_++;
        post(Event{Event::Kind::Started, index, {}, false});
        return index;
    }

    void finished(std::size_t index, TableReport report, bool named) {
        std::lock_guard lock(mutex_);
        post(Event{Event::Kind::Finished, index, std::move(report), named});
    }

    void failed(std::size_t index, std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (!error_ || index < errorIndex_) {
            error_ = std::move(error);
            errorIndex_ = index;
        }
    }

    void workerDone() {
        std::lock_guard lock(mutex_);
        --running_;
        changed_.notify_one();
    }

    void stop() {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }

    // Blocks until there is something to dispatch; empty once every worker is done.
    std::vector<Event> wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !events_.empty() || running_ == 0; });
        return std::exchange(events_, {});
    }

    void rethrowError() {
        std::lock_guard lock(mutex_);
        if (error_) std::rethrow_exception(error_);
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
    bool stopping_ = false;
    std::vector<Event> events_;
    std::exception_ptr error_;
    std::size_t errorIndex_ = 0;
};

void work(Operation operation, Query& query, const std::vector<std::string>& tables, WorkQueue& queue) {
    while (const auto index = queue.take()) {
        try {
            bool named = false;
            TableReport report = maintainTable(operation, query, tables[*index],
                                               [&named](const std::string&) { named = true; });
            queue.finished(*index, std::move(report), named);
        } catch (...) {
            queue.failed(*index, std::current_exception());
            break;
        }
    }
    queue.workerDone();
}

// Stops and joins the workers however the calling thread leaves.
class Workers {
public:
    explicit Workers(WorkQueue& queue) : queue_(queue) {}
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
// that finish ahead of an earlier one.
class InOrderReporter {
public:
    InOrderReporter(const std::vector<std::string>& tables, PassReport& report, Operator& op)
        : tables_(tables), report_(report), op_(op), done_(tables.size()), named_(tables.size(), false) {
        report_.tables.reserve(tables.size());
    }

    void finished(Event& event) {
        done_[event.index] = std::move(event.report);
        named_[event.index] = event.named;
        while (report_.tables.size() < tables_.size() && done_[report_.tables.size()]) {
            const std::size_t index = report_.tables.size();
            if (named_[index]) op_.appendToStatusLine(kStatusSeparator + tables_[index]);
            report_.tables.push_back(std::move(*done_[index]));
            done_[index].reset();
            op_.tableFinished(report_.tables.back());
        }
    }

private:
    const std::vector<std::string>& tables_;
    PassReport& report_;
    Operator& op_;
    std::vector<std::optional<TableReport>> done_;
    std::vector<bool> named_;
};

Session connectedSession(const SessionFactory& makeSession, const ConnectionSettings& settings) {
    Session session = makeSession();
    configureAndConnect(*session.connection, settings);
    return session;
}

}  // namespace

PassReport runParallelPass(Operation operation, const SessionFactory& makeSession, std::size_t jobs, Operator& op) {
    const ConnectionSettings settings = op.connectionSettings();
    std::vector<Session> sessions;
    sessions.push_back(connectedSession(makeSession, settings));
    op.showProgress();
    op.setProgressPosition(0);
    const std::vector<std::string> tables = fetchTableList(*sessions.front().query);
    op.setProgressMaximum(static_cast<int>(tables.size()));
    op.setStatusLine("");

    const std::size_t workerCount = std::min(std::max<std::size_t>(jobs, 1), tables.size());
    while (sessions.size() < workerCount) sessions.push_back(connectedSession(makeSession, settings));

    PassReport report{operation, settings.database, {}};
    {
        WorkQueue queue(tables.size(), workerCount);
        InOrderReporter reporter(tables, report, op);
        Workers workers(queue);
        for (std::size_t w = 0; w < workerCount; ++w) {
            Query& query = *sessions[w].query;
            workers.start([operation, &query, &tables, &queue] { work(operation, query, tables, queue); });
        }
        for (auto events = queue.wait(); !events.empty(); events = queue.wait()) {
            for (Event& event : events) {
                if (event.kind == Event::Kind::Finished) {
                    reporter.finished(event);
                    continue;
                }
                op.setProgressPosition(static_cast<int>(event.index + 1));
                op.processEvents();
                op.tableStarted(event.index, tables.size(), tables[event.index]);
            }
        }
        queue.rethrowError();
    }
    for (Session& session : sessions) session.query->close();
    op.hideProgress();
    op.showMessage(report.completionMessage());
    return report;
}

PassRunner parallelPassRunner(const SessionFactory& makeSession, std::size_t jobs, Operator& op) {
    return [&makeSession, jobs, &op](Operation operation) {
        return runParallelPass(operation, makeSession, jobs, op);
    };
}

std::optional<PassReport> checkAndRepairDatabase(const SessionFactory& makeSession, std::size_t jobs, Operator& op) {
    return checkAndRepairDatabase(parallelPassRunner(makeSession, jobs, op), op);
}

std::vector<PassReport> optimizeAndAnalyzeDatabase(const SessionFactory& makeSession, std::size_t jobs, Operator& op) {
    return optimizeAndAnalyzeDatabase(parallelPassRunner(makeSession, jobs, op), op);
}

}  // namespace zrk
