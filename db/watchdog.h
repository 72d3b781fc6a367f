#pragma once
// A tiny process of ours that ends a child of ours once this program is gone,
// however it ends (exit() from a library, an uncaught exception, SIGKILL),
// where no destructor or signal handler of ours runs. It waits on a pipe
// whose writing end only this program holds: the kernel closes it when the
// program ends, also when the thread that started the child ended long
// before (unlike the parent-death signal, which follows that thread).

#include <sys/types.h>

#include <chrono>

#include "files/file_descriptor.h"

namespace zrk::db {

class Watchdog {
public:
    // Watches `child`, which must be our unreaped child. On the program's end
    // the watchdog sends it SIGTERM, gives it `grace`, then SIGKILL.
    // Throws std::runtime_error when the watchdog cannot be started.
    Watchdog(pid_t child, std::chrono::milliseconds grace);
    // Lets the watchdog go and reaps it. Stop the child first: a watchdog
    // let go while its child runs ends that child as above.
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    files::FileDescriptor lifeline_;  // the writing end
};

}  // namespace zrk::db
