#include "PtyHarness.h"
#include "ScreenDemo.h"
#include "SignalsUnderThreadSanitizer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

namespace qts::test {
namespace {

// Every signal whose default ends the program and that it can catch gives the terminal back
// before it ends it, not only the usual SIGTERM, SIGHUP and SIGINT.
class TerminatingSignal : public ::testing::TestWithParam<int> {};

TEST_P(TerminatingSignal, GivesBackTheModesAndTheCursorThenEndsTheProgramAsItSays) {
    if (signalsMayNotArrive) GTEST_SKIP() << "the thread sanitizer may lose the signal";
    const int signal = GetParam();
    PtySession s(screenDemo("wait"));
    s.waitForRow(1, "waiting");
    s.waitUntil([&] { return !s.cursor().visible; }, "the cursor hidden");
    ASSERT_NE(s.terminalModes(), s.initialTerminalModes()) << "raw mode is not in force";

    s.sendSignal(signal);
    EXPECT_EQ(s.waitExit(), ExitStatus::killedBy(signal));
    EXPECT_EQ(s.terminalModes(), s.initialTerminalModes());
    EXPECT_TRUE(s.cursor().visible);
    EXPECT_EQ(s.row(1), "waiting");
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminatingSignal,
                         ::testing::Values(SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGXCPU,
                                           SIGVTALRM, SIGPROF, SIGSYS, SIGRTMIN, SIGRTMAX),
                         [](const auto& info) {
                             const int signal = info.param;
                             if (signal >= SIGRTMIN) return "RealTime" + std::to_string(signal);
                             return std::string(sigabbrev_np(signal));
                         });

} // namespace
} // namespace qts::test
