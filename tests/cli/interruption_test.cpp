// SIGINT, SIGTERM and SIGHUP in zrktamir-cli: the first asks for a stop, a second goes
// to whatever handled the signal before, an ignored one stays ignored.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "cli/interruption.h"

namespace zrk::cli {
namespace {

using namespace std::chrono_literals;

// Ends the process at once with status 77. A death test can then tell that this earlier handler
// ran, rather than the child reaching its own _exit(0).
extern "C" void exitWith77(int) { ::_exit(77); }

class InterruptionTest : public ::testing::Test {
protected:
    // The threadsafe style re-runs the test binary for each death test instead of forking this
    // process as it is. That matters once an Interruption has started its watching thread.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(InterruptionTest, TheFirstSignalRequestsAStopAndIsRemembered) {
    // Each signal gets a fresh StopSwitch and Interruption, so nothing one pass installs or
    // records carries into the next.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        StopSwitch stop;
        Interruption interruption(stop, false);
        std::raise(signal);
        // A bounded wait for the watching thread.
        for (int i = 0; i < 500 && !stop.requested(); ++i) std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(stop.requested());
        EXPECT_EQ(interruption.signal(), signal);
        // The expected codes are 128 plus the signal number: SIGINT 2 gives 130, SIGHUP 1 gives
        // 129, SIGTERM 15 gives 143.
        EXPECT_EQ(exitCodeFor(signal), signal == SIGINT ? 130 : signal == SIGTERM ? 143 : 129);
    }
}

TEST_F(InterruptionTest, ASecondSignalGoesToThePreviousHandlerAtOnce) {
    // exitWith77 is installed before Interruption takes SIGTERM. The first raise only requests the
    // stop, and the second must reach exitWith77. Status 0 would mean the second signal was
    // swallowed.
    EXPECT_EXIT(
        {
            std::signal(SIGTERM, exitWith77);
            StopSwitch stop;
            Interruption interruption(stop, false);
            std::raise(SIGTERM);
            std::raise(SIGTERM);
            ::_exit(0);
        },
        ::testing::ExitedWithCode(77), "");
}

TEST_F(InterruptionTest, AfterTheRunThePreviousHandlerIsBack) {
    // Destroying Interruption at the end of the inner block must put exitWith77 back for SIGINT,
    // or the later raise could not exit with 77.
    EXPECT_EXIT(
        {
            std::signal(SIGINT, exitWith77);
            StopSwitch stop;
            { Interruption interruption(stop, false); }
            std::raise(SIGINT);
            ::_exit(0);
        },
        ::testing::ExitedWithCode(77), "");
}

TEST_F(InterruptionTest, ASignalIgnoredAtStartStaysIgnored) {
    // With SIG_IGN in place when Interruption starts, neither raise may request a stop or be
    // recorded. Once Interruption is gone, SIGINT must still be ignored, so the child reaches
    // _exit(0).
    EXPECT_EXIT(
        {
            std::signal(SIGINT, SIG_IGN);
            StopSwitch stop;
            {
                Interruption interruption(stop, false);
                std::raise(SIGINT);
                std::raise(SIGINT);
                std::this_thread::sleep_for(50ms);
                if (stop.requested() || interruption.signal() != 0) ::_exit(1);
            }
            std::raise(SIGINT);
            ::_exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zrk::cli
