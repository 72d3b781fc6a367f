#pragma once
// Asks the server, from a thread of its own, what the statement in hand is
// doing, while the window says it may be waiting: a table held by another
// session shows as waiting instead of as a still bar.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zrk::gui {

class StatementProbe {
public:
    // `ask` reads the statement's state (it may take a round trip to the
    // server); `answer` receives it with the number of the table it is about.
    // Both run on the probe's thread.
    StatementProbe(std::function<std::string()> ask, std::function<void(std::uint64_t table, std::string state)> answer,
                   std::chrono::milliseconds interval = std::chrono::milliseconds(1000));
    ~StatementProbe();
    StatementProbe(const StatementProbe&) = delete;
    StatementProbe& operator=(const StatementProbe&) = delete;

    // Ask about table number `table` once per interval from now on.
    void watch(std::uint64_t table);
    // Nothing to ask about: the table in hand ended.
    void rest();

private:
    void run();

    std::function<std::string()> ask_;
    std::function<void(std::uint64_t, std::string)> answer_;
    const std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool ending_ = false;
    bool watching_ = false;
    std::uint64_t table_ = 0;
    std::thread thread_;
};

// A state in which the statement waits for another session ("Waiting for
// table metadata lock", "Waiting for table level lock"...).
bool waitsForLock(const std::string& state);

}  // namespace zrk::gui
