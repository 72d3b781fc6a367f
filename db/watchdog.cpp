#include "db/watchdog.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace zrk::db {
using files::FileDescriptor;
namespace {

// Straight system calls: the C library's header for them lacks C linkage here.
int openProcess(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
void signalProcess(int process, int signal) { ::syscall(SYS_pidfd_send_signal, process, signal, nullptr, 0); }

// Keeps only descriptors `a` and `b` open (a < b).
void closeAllBut(int a, int b) {
    if (a > 0) ::close_range(0, static_cast<unsigned>(a - 1), 0);
    if (b > a + 1) ::close_range(static_cast<unsigned>(a + 1), static_cast<unsigned>(b - 1), 0);
    ::close_range(static_cast<unsigned>(b + 1), UINT_MAX, 0);
}

// Blocks until `fd` is readable or `timeoutMs` passed (-1: no limit); true when readable.
bool waitReadable(int fd, int timeoutMs) {
    pollfd watched{fd, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&watched, 1, timeoutMs);
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return true;  // nothing left to wait on
    }
}

// The watchdog's whole life. We are a fork of a process that may run other
// threads: only async-signal-safe calls from here on, and no return.
[[noreturn]] void watch(int lifeline, int child, int graceMs) {
    ::setpgid(0, 0);  // a Ctrl+C at the terminal is the program's to handle, not ours
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (const int signal : {SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU})
        ::sigaction(signal, &ignore, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(SIGTERM, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Holding anything else (another watchdog's lifeline, the terminal, a pipe
    // a caller reads to its end) would keep it open after the program ends.
    closeAllBut(lifeline < child ? lifeline : child, lifeline < child ? child : lifeline);

    pollfd watched[2] = {{lifeline, POLLIN, 0}, {child, POLLIN, 0}};
    for (;;) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            ::_exit(1);
        }
        if (watched[1].revents != 0) ::_exit(0);  // the child ended: nothing to guard
        if (watched[0].revents != 0) {
            char byte = 0;
            const ssize_t got = ::read(lifeline, &byte, 1);
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) break;  // the program is gone
        }
    }
    signalProcess(child, SIGTERM);
    if (!waitReadable(child, graceMs)) signalProcess(child, SIGKILL);
    ::_exit(0);
}

std::runtime_error systemError(const char* what) {
    return std::runtime_error(std::string("Sunucu sürecinin bekçisi başlatılamadı: ") + what + ": " +
                              std::strerror(errno));
}

}  // namespace

Watchdog::Watchdog(pid_t child, std::chrono::milliseconds grace) {
    // A pidfd names this very process: no signal can reach a later process that reuses its number.
    const FileDescriptor childFd(openProcess(child));
    if (!childFd.valid()) throw systemError("pidfd_open");
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw systemError("pipe");
    FileDescriptor reading(ends[0]);
    lifeline_ = FileDescriptor(ends[1]);
    const int graceMs = static_cast<int>(grace.count());
    pid_ = ::fork();
    if (pid_ < 0) throw systemError("fork");
    if (pid_ == 0) watch(reading.get(), childFd.get(), graceMs);
}

Watchdog::~Watchdog() {
    lifeline_.reset();
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace zrk::db
