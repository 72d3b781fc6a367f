// However a program with an open "mysqld-5" connection ends, its private
// server must not keep running on the data folder.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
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
        db::MariaQuery query(*connection);
        query.setSql("SELECT @@socket");
        query.open();
        const std::string socket = query.field(0);
        if (::write(ready, socket.data(), socket.size()) != static_cast<ssize_t>(socket.size())) ::_exit(3);
        ::close(ready);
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
        std::string socket;
        char buffer[512];
        for (ssize_t got; (got = ::read(readyPipe[0], buffer, sizeof buffer)) > 0;)
            socket.append(buffer, static_cast<std::size_t>(got));
        ::close(readyPipe[0]);
        const bool connected = !socket.empty();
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

        // Where no code of the program ran at its end, its run folder stays
        // behind with the log, which shows a clean shutdown.
        const std::filesystem::path runDir = std::filesystem::path(socket).parent_path();
        if (std::filesystem::exists(runDir)) {
            std::ifstream log(runDir / "server.log");
            const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
            EXPECT_NE(text.find("Shutdown complete"), std::string::npos) << text;
            std::filesystem::remove_all(runDir);
        }
    }
}

}  // namespace
}  // namespace zrk::test
