#include "cli/interruption.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace zrk::cli {
namespace {

// A signal handler can reach nothing but these; one Interruption at a time.
// SIGHUP (a closed terminal, an ended ssh session) is a stop request like
// SIGTERM: it must not end a REPAIR half-way.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
std::atomic<int> signalsTaken{0};
std::atomic<int> firstSignal{0};
std::atomic<int> wakeFd{-1};
std::atomic<bool> eraseLine{false};
struct sigaction previous[3];
bool installed[3] = {false, false, false};

int slotOf(int signal) { return signal == SIGINT ? 0 : signal == SIGTERM ? 1 : 2; }

extern "C" void onStopSignal(int signal) {
    const int savedErrno = errno;
    if (signalsTaken.fetch_add(1) == 0) {
        firstSignal.store(signal);
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(wakeFd.load(), &byte, 1);
    } else {
        // The second one: no more waiting. The previous handler takes the
        // signal as soon as this one returns.
        if (eraseLine.load()) {
            [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, "\r\x1b[K", 4);
        }
        sigaction(signal, &previous[slotOf(signal)], nullptr);
        ::raise(signal);
    }
    errno = savedErrno;
}

}  // namespace

Interruption::Interruption(StopSwitch& stop, bool eraseOnSecondSignal) {
    if (::pipe2(pipe_, O_CLOEXEC) != 0) throw std::runtime_error("Sinyal izleyici kurulamadı");
    signalsTaken.store(0);
    firstSignal.store(0);
    wakeFd.store(pipe_[1]);
    eraseLine.store(eraseOnSecondSignal);
    watcher_ = std::thread([this, &stop] { watch(stop); });
    for (const int signal : kSignals) {
        struct sigaction current {};
        sigaction(signal, nullptr, &current);
        if (current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        // Blocking calls (the server's answer, a question) go on after the signal.
        action.sa_flags = SA_RESTART;
        const int slot = slotOf(signal);
        installed[slot] = sigaction(signal, &action, &previous[slot]) == 0;
    }
}

Interruption::~Interruption() {
    for (const int signal : kSignals) {
        const int slot = slotOf(signal);
        if (installed[slot]) sigaction(signal, &previous[slot], nullptr);
        installed[slot] = false;
    }
    ::close(pipe_[1]);
    watcher_.join();
    ::close(pipe_[0]);
    wakeFd.store(-1);
}

int Interruption::signal() const { return firstSignal.load(); }

void Interruption::watch(StopSwitch& stop) {
    char byte = 0;
    for (;;) {
        const ssize_t got = ::read(pipe_[0], &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;  // closed: the run is over
        stop.request();
    }
}

}  // namespace zrk::cli
