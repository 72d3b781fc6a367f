#pragma once
// Children we start (the private servers of "mysqld-5") must not outlive the
// program, also when it is ended by SIGINT, SIGTERM or SIGHUP, where no
// destructor runs. The handlers ask every live child to shut down (SIGTERM,
// which a MariaDB server answers with a clean shutdown) and then let the
// signal end the program as it would have.

#include <sys/types.h>

namespace zrk::db {

// Installs the handlers; call once at the start of main(), before any thread.
// A signal that was ignored when the program started stays ignored.
void installTerminationHandlers();

// Used by ChildProcess: the children a signal must reach. Async-signal-safe
// bookkeeping; a full table only means that child is not reached.
void rememberChild(pid_t pid);
void forgetChild(pid_t pid);

}  // namespace zrk::db
