#pragma once
// Runs zrktamir-cli as a child process: to completion with stdin from
// /dev/null and no controlling terminal (as cron would), in the background to
// be signalled while it works, or on a pseudo-terminal of its own.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace zrk::test {

struct ChildResult {
    int exitCode = -1;  // -1 when killed by a signal
    int signal = 0;     // the signal that ended it, if one did
    std::string out;
    std::string err;
};

ChildResult runProgram(const std::string& path, const std::vector<std::string>& arguments);

// A child started in the background, killed and reaped if the test leaves early.
class RunningProgram {
public:
    RunningProgram(const std::string& path, const std::vector<std::string>& arguments);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    void signal(int number) const;
    ChildResult wait();

private:
    int out_ = -1;
    int err_ = -1;
    pid_t pid_ = -1;
};

// A child whose stdin, stdout and stderr are one pseudo-terminal, which is
// also its controlling terminal (/dev/tty).
class TerminalProgram {
public:
    TerminalProgram(const std::string& path, const std::vector<std::string>& arguments, unsigned short columns = 100);
    ~TerminalProgram();
    TerminalProgram(const TerminalProgram&) = delete;
    TerminalProgram& operator=(const TerminalProgram&) = delete;

    // Reads until `text` has appeared in everything read so far, or until
    // `limit`; returns whether it appeared.
    bool waitFor(const std::string& text, std::chrono::milliseconds limit);
    void type(const std::string& text) const;
    void signal(int number) const;
    // Reads to the end and reaps the child; `out` holds everything the terminal showed.
    ChildResult wait(std::chrono::milliseconds limit);
    const std::string& shown() const { return shown_; }

private:
    bool readSome(int timeoutMs);

    int master_ = -1;
    pid_t pid_ = -1;
    std::string shown_;
};

}  // namespace zrk::test
