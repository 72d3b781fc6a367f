#pragma once
// The process at the other end of a session's socket, and the folder it works
// in. A MariaDB server works in its data folder (it changes into it at
// start), so that folder, reached through /proc, is the server's own data
// folder whatever path or host name the server reports.

#include <sys/types.h>

#include <string_view>

#include "files/file_descriptor.h"
#include "maintenance/connection.h"

namespace zrk::db {
using files::FileDescriptor;

// A local socket: the peer's credentials, which must name a server program
// (else a forwarder stands between). TCP: the kernel's socket table
// (/proc/net/tcp, tcp6) must hold the server's end of this very connection,
// else the server is elsewhere; its owner among the processes of a server
// program (mariadbd, mysqld) is the server. A local end owned by no server
// process (a tunnel, a proxy) means the server is elsewhere; a server process
// whose descriptors we may not read leaves it unknown.
ServerLocation locateServer(int sessionSocket);

// The working folder of `pid`, opened as a folder; invalid when it cannot be seen.
FileDescriptor openWorkingFolder(pid_t pid);

// Whether `command` (a process's /proc/PID/comm) names a MariaDB or MySQL server program.
bool isServerProgram(std::string_view command);

}  // namespace zrk::db
