/*
 * Starts the command-line program as a child for the tests in two ways. RunningProgram spawns it
 * in a new session with stdin on /dev/null and stdout and stderr in unnamed temporary files; wait
 * reaps it and then reads both files, and runProgram is that in one call. TerminalProgram runs it
 * on a pseudo-terminal and gathers everything read from it in shown_, through readSome called by
 * waitFor and wait. Both destructors kill and reap a child that wait has not reaped, which wait
 * marks by setting pid_ to -1.
 */
#include "tests/cli/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace zrk::test {
namespace {

// An unnamed temporary file: output goes there rather than into pipes, so a
// chatty child can never block on a full pipe.
int anonymousFile() {
    // O_TMPFILE gives a nameless file in /tmp, removed when its last descriptor closes; O_CLOEXEC
    // keeps it out of other children, while the dup2 copies onto 1 and 2 in the child lose that
    // flag.
    const int fd = ::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot open a file for the child");
    return fd;
}

// Rewinds first: the child wrote through a descriptor sharing this file's offset, left at the end
// of its output. EINTR is retried.
std::string readAll(int fd) {
    std::string text;
    ::lseek(fd, 0, SEEK_SET);
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

// Owns the file-actions object so it is destroyed on every way out of the constructor, the throw
// included.
class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// The pointers point into words, which must outlive the result unchanged; the trailing nullptr
// ends the list as exec requires.
std::vector<char*> argumentVector(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

// Blocks until the child ends, retrying when a signal interrupts the wait.
int reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// A normal exit sets exitCode and leaves signal 0; a fatal signal sets signal and leaves exitCode
// -1.
void decode(int status, ChildResult& result) {
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

}  // namespace

ChildResult runProgram(const std::string& path, const std::vector<std::string>& arguments) {
    // After wait, the temporary's destructor sees pid_ -1 and only closes the two files.
    return RunningProgram(path, arguments).wait();
}

RunningProgram::RunningProgram(const std::string& path, const std::vector<std::string>& arguments) {
    out_ = anonymousFile();
    err_ = anonymousFile();
    FileActions actions;
    // Reads of stdin see end of file at once.
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), out_, 1);
    posix_spawn_file_actions_adddup2(actions.get(), err_, 2);
    // A session of its own: no controlling terminal, as under cron, whatever
    // terminal the tests were started from.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    std::vector<std::string> words{path};
    words.insert(words.end(), arguments.begin(), arguments.end());
    const std::vector<char*> argv = argumentVector(words);
    // posix_spawn returns its error number instead of setting errno; the parent's environment
    // passes on unchanged.
    const int error = posix_spawn(&pid_, path.c_str(), actions.get(), &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    // Closed here because a throwing constructor runs no destructor.
    if (error != 0) {
        ::close(out_);
        ::close(err_);
        throw std::runtime_error("cannot start " + path);
    }
}

RunningProgram::~RunningProgram() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        reap(pid_);
    }
    ::close(out_);
    ::close(err_);
}

void RunningProgram::signal(int number) const { ::kill(pid_, number); }

ChildResult RunningProgram::wait() {
    ChildResult result;
    // Reaps before reading, so the files hold all the output; pid_ -1 keeps the destructor from
    // killing again.
    decode(reap(pid_), result);
    pid_ = -1;
    result.out = readAll(out_);
    result.err = readAll(err_);
    return result;
}

TerminalProgram::TerminalProgram(const std::string& path, const std::vector<std::string>& arguments,
                                 unsigned short columns) {
    std::vector<std::string> words{path};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // Built before the fork, so the child only calls execve.
    std::vector<char*> argv = argumentVector(words);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    // The new pseudo-terminal becomes the child's stdin, stdout, stderr and controlling terminal,
    // 24 rows by columns.
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error("cannot open a pseudo-terminal");
    // If execve fails, _exit(127) ends the child without running the copied destructors or atexit
    // handlers.
    if (pid_ == 0) {
        ::execve(path.c_str(), argv.data(), environ);
        ::_exit(127);
    }
}

TerminalProgram::~TerminalProgram() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        reap(pid_);
    }
    ::close(master_);
}

// True means keep reading: a timeout, a failed poll, an interrupted read or new bytes. False only
// when read gives end or an error, which is how the far end closing shows.
bool TerminalProgram::readSome(int timeoutMs) {
    pollfd ready{master_, POLLIN, 0};
    if (::poll(&ready, 1, timeoutMs) <= 0) return true;
    char buffer[4096];
    const ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) return true;
    if (got <= 0) return false;  // the child closed the terminal
    shown_.append(buffer, static_cast<std::size_t>(got));
    return true;
}

bool TerminalProgram::waitFor(const std::string& text, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (shown_.find(text) == std::string::npos) {
        // Each round waits at most 50 ms; on timeout or close the text is searched once more.
        if (std::chrono::steady_clock::now() >= end || !readSome(50)) return shown_.find(text) != std::string::npos;
    }
    return true;
}

void TerminalProgram::type(const std::string& text) const {
    // One write; a partial write is not retried.
    [[maybe_unused]] const ssize_t written = ::write(master_, text.data(), text.size());
}

void TerminalProgram::signal(int number) const { ::kill(pid_, number); }

ChildResult TerminalProgram::wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // Drains the terminal until the limit or until the child closes it.
    while (std::chrono::steady_clock::now() < end && readSome(50)) {
    }
    int status = 0;
    pid_t reaped = 0;
    // Then checks for the exit every 20 ms within what is left of the limit.
    while ((reaped = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
        ::poll(nullptr, 0, 20);
    // Still running at the limit: killed, then reaped with a blocking wait.
    if (reaped == 0) {
        ::kill(pid_, SIGKILL);
        status = reap(pid_);
    }
    pid_ = -1;
    ChildResult result;
    decode(status, result);
    // Stdout and stderr share the terminal, so everything is in out and err stays empty.
    result.out = shown_;
    return result;
}

}  // namespace zrk::test
