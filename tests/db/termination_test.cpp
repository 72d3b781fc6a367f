// However a program with an open "mysqld-5" connection ends, its private
// server must not keep running on the data folder.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "db/mariadb_connection.h"
#include "db/termination.h"
#include "tests/support/data_folder.h"

namespace zrk::test {
namespace {

constexpr int kEndByExit = 0;  // as Qt ends the program when its display is lost

// Runs in a forked child: connects on a worker thread that then ends (as the
// windows do), says so on `ready`, then waits to be ended: by a signal, or
// by exit() without unwinding when `commands` delivers a byte.
[[noreturn]] void holdConnection(const DataFolder& folder, int ready, int commands) {
    db::installTerminationHandlers();
    try {
        auto connection = std::make_unique<db::MariaConnection>();
        connection->configure(folder.settings("mysql"));
        std::thread([&connection] { connection->setConnected(true); }).join();
        const char ok = 'y';
        if (::write(ready, &ok, 1) != 1) ::_exit(3);
        char command = 0;
        if (::read(commands, &command, 1) == 1) std::exit(0);  // the connection is never closed
        for (;;) ::pause();
    } catch (...) {
        ::_exit(2);
    }
}

bool noServerWithin(const DataFolder& folder, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!serverProcessesOn(folder.path()).empty()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

TEST(MariadbTermination, HoweverTheProgramEndsThePrivateServerStops) {
    DataFolder folder;
    for (const int ending : {SIGTERM, SIGINT, SIGHUP, SIGKILL, kEndByExit}) {
        SCOPED_TRACE(ending);
        int readyPipe[2];
        int commandPipe[2];
        ASSERT_EQ(::pipe(readyPipe), 0);
        ASSERT_EQ(::pipe(commandPipe), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(readyPipe[0]);
            ::close(commandPipe[1]);
            holdConnection(folder, readyPipe[1], commandPipe[0]);
        }
        ::close(readyPipe[1]);
        ::close(commandPipe[0]);
        char answer = 0;
        const bool connected = ::read(readyPipe[0], &answer, 1) == 1 && answer == 'y';
        ::close(readyPipe[0]);
        if (!connected) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            FAIL() << "the child could not open the data folder";
        }
        ASSERT_FALSE(serverProcessesOn(folder.path()).empty());

        if (ending == kEndByExit) {
            const char command = 'x';
            ASSERT_EQ(::write(commandPipe[1], &command, 1), 1);
        } else {
            ::kill(child, ending);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(commandPipe[1]);
        if (ending == kEndByExit)
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        else
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == ending) << "the signal still ends the program";
        // A clean shutdown of a small folder takes a second or two; this bounds a hang.
        EXPECT_TRUE(noServerWithin(folder, std::chrono::seconds(60)));
        for (const pid_t left : serverProcessesOn(folder.path())) ::kill(left, SIGKILL);  // a failed run cleans up
    }
}

}  // namespace
}  // namespace zrk::test
