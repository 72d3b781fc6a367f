// How the program's processes start and end: signals, core files, and the
// children that must not outlive it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "db/child_process.h"
#include "db/core_dumps.h"
#include "db/termination.h"

namespace zrk::db {
namespace {

// Runs `action` in a forked child and returns the text it wrote to its pipe.
std::string inChild(const std::function<std::string()>& action) {
    // The child writes its text to the pipe. The parent reads until end of file, which comes once
    // the child's write end closes at _exit.
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("pipe");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork");
    if (child == 0) {
        ::close(ends[0]);
        // action runs only in the forked child, so the signal dispositions, limits or dumpable
        // flag it changes never touch the test process.
        const std::string text = action();
        // _exit skips the exit handlers of the test runner that the fork copied into the child.
        const bool written = ::write(ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(ends[1]);
    std::string text;
    char buffer[256];
    // read returns 0 only when no write end remains open, which is why the parent closed its own
    // copy first.
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    ::close(ends[0]);
    ::waitpid(child, nullptr, 0);
    return text;
}

// Passing a null new action only reads the current one, which is then sorted into three words.
std::string disposition(int signal) {
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    if (current.sa_handler == SIG_IGN) return "ignored";
    if (current.sa_handler == SIG_DFL) return "default";
    return "handled";
}

TEST(Termination, SignalsIgnoredAtStartStayIgnored) {
    const std::string seen = inChild([] {
        std::signal(SIGHUP, SIG_IGN);  // as nohup leaves it
        std::signal(SIGINT, SIG_IGN);  // as a shell leaves a background job
        std::signal(SIGTERM, SIG_DFL);
        // Expected result: SIGHUP and SIGINT stay ignored as they were found, and only SIGTERM,
        // left at default, gets the handler.
        installTerminationHandlers();
        return disposition(SIGHUP) + " " + disposition(SIGINT) + " " + disposition(SIGTERM);
    });
    EXPECT_EQ(seen, "ignored ignored handled");
}

TEST(CoreDumps, AreOffAndTheMemoryIsClosedToOthers) {
    const std::string seen = inChild([] {
        // Expects soft and hard core limits of 0 and a dumpable flag of 0. Once the hard limit is
        // 0, it cannot be raised again without privilege.
        disableCoreDumps();
        rlimit core{};
        ::getrlimit(RLIMIT_CORE, &core);
        return std::to_string(core.rlim_cur) + " " + std::to_string(core.rlim_max) + " " +
               std::to_string(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0));
    });
    EXPECT_EQ(seen, "0 0 0");
}

// Gone, or a zombie its new parent has not reaped yet.
bool ended(pid_t pid) {
    // A missing /proc entry means the process is gone.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return true;
    // rfind is used because the command name inside the parentheses may itself contain ')'.
    const auto close = stat.rfind(')');
    // Example: in "1234 (sleep) Z", ')' is at index 11, so the state letter Z is at index 13.
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z';
}

bool endsWithin(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ended(pid)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

TEST(ChildProcessEnd, AChildDoesNotOutliveAProgramKilledOutright) {
    // The child is started on a thread that has ended before the program is
    // killed: the kernel's parent-death signal would have fired too early.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        ::close(ends[0]);
        std::unique_ptr<ChildProcess> child;
        // The thread is joined at once, so the thread that created the child has ended long before
        // the kill.
        std::thread([&child] { child = std::make_unique<ChildProcess>("/bin/sleep", std::vector<std::string>{"600"}, "/dev/null"); })
            .join();
        const pid_t pid = child->pid();
        if (::write(ends[1], &pid, sizeof pid) != sizeof pid) ::_exit(2);
        // pause keeps this process alive until the parent's SIGKILL, so none of its code runs at
        // its end.
        for (;;) ::pause();
    }
    ::close(ends[1]);
    pid_t sleeper = 0;
    // Blocks until the pid arrives, or until the child exits and its closed write end gives end of
    // file.
    const bool started = ::read(ends[0], &sleeper, sizeof sleeper) == sizeof sleeper;
    ::close(ends[0]);
    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);
    ASSERT_TRUE(started);
    EXPECT_TRUE(endsWithin(sleeper, std::chrono::seconds(30)));
    // Kills a leftover sleeper so a failed check does not leave it running for ten minutes.
    if (!ended(sleeper)) ::kill(sleeper, SIGKILL);
}

TEST(ChildProcessEnd, AStoppedChildLeavesNoProcessBehind) {
    pid_t pid = 0;
    {
        ChildProcess child("/bin/sleep", {"600"}, "/dev/null");
        pid = child.pid();
        // terminate sends SIGTERM, and the expected description gives signal number 15.
        child.terminate(std::chrono::seconds(10));
        EXPECT_EQ(child.exitDescription(), "sinyal 15");
    }
    // Neither the child nor its watchdog is left unreaped.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_TRUE(ended(pid));
}

TEST(ChildProcessOutput, IsNeverWrittenThroughASymbolicLink) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("zrk-output-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "victim") << "kept\n";
    // server.log is a symbolic link to victim, so opening the output must refuse the link rather
    // than write through it.
    std::filesystem::create_symlink(folder / "victim", folder / "server.log");
    std::string error;
    try {
        ChildProcess child("/bin/echo", {"planted"}, folder / "server.log");
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    // rfind at position 0 checks that the message starts with the expected prefix.
    EXPECT_EQ(error.rfind("/bin/echo programının çıktısı açılamadı", 0), 0u) << error;
    std::ifstream victim(folder / "victim");
    std::string text((std::istreambuf_iterator<char>(victim)), std::istreambuf_iterator<char>());
    // The victim file's contents are unchanged.
    EXPECT_EQ(text, "kept\n");
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zrk::db
