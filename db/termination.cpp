#include "db/termination.h"

#include <atomic>
#include <csignal>

namespace zrk::db {
namespace {

// Fixed slots, so the handler touches nothing but atomics and kill().
constexpr int kSlots = 64;
std::atomic<pid_t> children[kSlots];

extern "C" void stopChildrenAndDie(int signal) {
    for (auto& slot : children) {
        const pid_t pid = slot.load();
        if (pid > 0) ::kill(pid, SIGTERM);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

void installTerminationHandlers() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // Ignored at start (nohup, a background job): the operator asked for that.
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = stopChildrenAndDie;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        sigaction(signal, &action, nullptr);
    }
}

void rememberChild(pid_t pid) {
    for (auto& slot : children) {
        pid_t empty = 0;
        if (slot.compare_exchange_strong(empty, pid)) return;
    }
}

void forgetChild(pid_t pid) {
    for (auto& slot : children) {
        pid_t expected = pid;
        if (slot.compare_exchange_strong(expected, 0)) return;
    }
}

}  // namespace zrk::db
