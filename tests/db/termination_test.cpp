// A program ended by a signal while a "mysqld-5" connection is open must not
// leave its private server running on the data folder.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "db/mariadb_connection.h"
#include "db/termination.h"
#include "tests/support/data_folder.h"

namespace zrk::test {
namespace {

// Runs in a forked child: connects, says so on `ready`, then waits to be killed.
[[noreturn]] void holdConnection(const DataFolder& folder, int ready) {
    db::installTerminationHandlers();
    try {
        db::MariaConnection connection;
        connection.configure(folder.settings("mysql"));
        connection.setConnected(true);
        const char ok = 'y';
        if (::write(ready, &ok, 1) != 1) ::_exit(3);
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

TEST(MariadbTermination, ASignalStopsThePrivateServerToo) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        DataFolder folder;
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeEnds[0]);
            holdConnection(folder, pipeEnds[1]);
        }
        ::close(pipeEnds[1]);
        char answer = 0;
        const bool connected = ::read(pipeEnds[0], &answer, 1) == 1 && answer == 'y';
        ::close(pipeEnds[0]);
        if (!connected) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            FAIL() << "the child could not open the data folder";
        }
        ASSERT_FALSE(serverProcessesOn(folder.path()).empty());

        ::kill(child, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "the signal still ends the program";
        EXPECT_TRUE(noServerWithin(folder, std::chrono::seconds(30)));
        for (const pid_t left : serverProcessesOn(folder.path())) ::kill(left, SIGKILL);  // a failed run cleans up
    }
}

}  // namespace
}  // namespace zrk::test
