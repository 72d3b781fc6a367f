#pragma once
// SIGINT, SIGTERM and SIGHUP while zrktamir-cli runs: the first asks the pass to stop
// after the statement in hand (a CHECK or ANALYZE is cut short, a REPAIR or
// OPTIMIZE never), so that what was done is still reported; a second one ends
// the program at once through whatever handled the signal before (which stops
// our private server). A signal ignored when the program started (nohup)
// stays ignored.

#include <thread>

#include "maintenance/stop_switch.h"

namespace zrk::cli {

class Interruption {
public:
    // `eraseOnSecondSignal`: stderr is a terminal that may hold a progress line.
    Interruption(StopSwitch& stop, bool eraseOnSecondSignal);
    // Puts the previous handlers back.
    ~Interruption();
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    // The first signal taken, 0 while none was.
    int signal() const;

private:
    void watch(StopSwitch& stop);

    int pipe_[2] = {-1, -1};
    std::thread watcher_;
};

// 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP: what a shell reports for a program the signal ended.
constexpr int exitCodeFor(int signal) { return 128 + signal; }

}  // namespace zrk::cli
