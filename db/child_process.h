#pragma once
// A program started without a shell and always reaped: the owner of a
// ChildProcess never leaves it running, and neither does the program's end,
// however it comes (a watchdog of ours stops it then).

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <memory>
#include <vector>

namespace zrk::db {

class Watchdog;

class ChildProcess {
public:
    // Starts `program` with `arguments` (argv[1]...), standard input from
    // /dev/null and standard output and error going to `outputFd` (which the
    // caller keeps), in its own process group (a Ctrl+C at the terminal is ours
    // to handle, not its), with none of our other descriptors. Throws
    // std::runtime_error.
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments, int outputFd);
    // The same, appending to `outputFile`, which is never reached through a symbolic link.
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::filesystem::path& outputFile);
    // terminate() with 60 s of grace: a server may need that long to shut down cleanly.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Waits up to `timeout` for the process to end; true when it has.
    bool waitForExit(std::chrono::milliseconds timeout);
    // SIGTERM, up to `grace` to end, then SIGKILL; always reaps. Idempotent.
    void terminate(std::chrono::milliseconds grace);
    // How it ended ("exit status 1", "signal 9"); empty while it runs.
    std::string exitDescription() const;

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    std::unique_ptr<Watchdog> watchdog_;

    bool reap(bool block);
};

}  // namespace zrk::db
