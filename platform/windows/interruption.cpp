// cli/interruption.h on Windows: Ctrl+C, Ctrl+Break and the console's close
// stand for SIGINT, SIGTERM and SIGHUP. The handler runs on a thread of the
// system's; it wakes our watching thread through a pipe as the POSIX signal
// handler does. A second event is left to the default handler, which ends the
// program.
#include "cli/interruption.h"

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <csignal>
#include <stdexcept>

#include "platform/windows/win32.h"

namespace zrk::cli {
namespace {

constexpr int kHangUp = 1;  // SIGHUP's number, which Windows' C library lacks

std::atomic<int> eventsTaken{0};
std::atomic<int> firstSignal{0};
std::atomic<int> wakeFd{-1};

int signalFor(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT: return SIGINT;
    case CTRL_BREAK_EVENT: return SIGTERM;
    default: return kHangUp;  // the console closed, a log-off or shutdown
    }
}

BOOL WINAPI onConsoleEvent(DWORD event) {
    if (eventsTaken.fetch_add(1) != 0) return FALSE;
    firstSignal.store(signalFor(event));
    const char byte = 1;
    static_cast<void>(::_write(wakeFd.load(), &byte, 1));
    return TRUE;
}

}  // namespace

Interruption::Interruption(StopSwitch& stop, bool) {
    if (::_pipe(pipe_, 64, _O_BINARY | _O_NOINHERIT) != 0) throw std::runtime_error("Sinyal izleyici kurulamadı");
    eventsTaken.store(0);
    firstSignal.store(0);
    wakeFd.store(pipe_[1]);
    watcher_ = std::thread([this, &stop] { watch(stop); });
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

Interruption::~Interruption() {
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    ::_close(pipe_[1]);
    watcher_.join();
    ::_close(pipe_[0]);
    wakeFd.store(-1);
}

int Interruption::signal() const { return firstSignal.load(); }

void Interruption::watch(StopSwitch& stop) {
    char byte = 0;
    for (;;) {
        const int got = ::_read(pipe_[0], &byte, 1);
        if (got <= 0) return;  // closed: the run is over
        stop.request();
    }
}

}  // namespace zrk::cli
