/*
 * Runs a worker thread that loops under mutex_: it sleeps while not watching, and otherwise copies
 * table_, releases the lock, calls ask_ and answer_, then sleeps for interval_. watch and rest
 * switch watching_ from other threads. The destructor sets ending_, wakes the thread and joins it,
 * so no callback runs after destruction.
 */
#include "dialog/statement_probe.h"

#include <utility>

namespace zrk::gui {

StatementProbe::StatementProbe(std::function<std::string()> ask,
                               std::function<void(std::uint64_t, std::string)> answer,
                               std::chrono::milliseconds interval)
    : ask_(std::move(ask)), answer_(std::move(answer)), interval_(interval) {
    // thread_ is the last member, so every field the thread reads is initialized before it starts.
    thread_ = std::thread([this] { run(); });
}

StatementProbe::~StatementProbe() {
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void StatementProbe::watch(std::uint64_t table) {
    {
        const std::lock_guard lock(mutex_);
        // Repeating watch for the same table neither wakes the thread nor shortens its interval.
        if (watching_ && table_ == table) return;
        watching_ = true;
        table_ = table;
    }
    wake_.notify_one();
}

void StatementProbe::rest() {
    const std::lock_guard lock(mutex_);
    // There is no wake-up: a round already under way still answers for the earlier table, so
    // receivers compare the table number.
    watching_ = false;
}

void StatementProbe::run() {
    std::unique_lock lock(mutex_);
    while (!ending_) {
        if (!watching_) {
            wake_.wait(lock, [this] { return ending_ || watching_; });
            continue;
        }
        const std::uint64_t table = table_;
        // Unlocked during the round trip, so watch, rest and the destructor do not block on the
        // server.
        lock.unlock();
        std::string state = ask_();
        answer_(table, std::move(state));
        lock.lock();
        // Only ending_ ends the pause early; a watch notification finds the predicate false and
        // the wait resumes.
        wake_.wait_for(lock, interval_, [this] { return ending_; });
    }
}

// A state starting with "Waiting for", or exactly "Locked", counts as waiting for another session.
bool waitsForLock(const std::string& state) { return state.starts_with("Waiting for") || state == "Locked"; }

}  // namespace zrk::gui
