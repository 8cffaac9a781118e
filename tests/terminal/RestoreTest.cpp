/*
 * Checks that a program run in a pseudo-terminal leaves the terminal as it found it, however it
 * ends. Each Ending pairs an action on the session with the exit status it must lead to. The
 * parameterized test waits until raw mode and the hidden cursor are in force, runs the action, and
 * compares the terminal after the exit with its initial state. A separate test runs another
 * fixture and looks for its message on the screen.
 */
#include "PtyHarness.h"
#include "ScreenDemo.h"
#include "SignalsUnderThreadSanitizer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>

namespace qts::test {
namespace {

struct Ending {
    std::string name;
    std::function<void(PtySession&)> end;
    ExitStatus status;
    // Set only where the test itself sends the signal. Endings started by a key leave it false
    // even when the status is killedBy, so Fault and Abort still run where signalsMayNotArrive is
    // true.
    bool bySignal = false;
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

std::function<void(PtySession&)> sent(int signal) {
    return [signal](PtySession& s) { s.sendSignal(signal); };
}

std::function<void(PtySession&)> typed(char32_t key) {
    return [key](PtySession& s) { s.unichar(key); };
}

class TerminalRestore : public ::testing::TestWithParam<Ending> {};

TEST_P(TerminalRestore, GivesBackTheModesAndTheCursorOnEveryWayOut) {
    const Ending& ending = GetParam();
    if (ending.bySignal && signalsMayNotArrive)
        GTEST_SKIP() << "the thread sanitizer may lose the signal";
    PtySession s(screenDemo("wait"));
    s.waitForRow(1, "waiting");
    // Without this wait the visible cursor checked after the exit could be one that was never
    // hidden.
    s.waitUntil([&] { return !s.cursor().visible; }, "the cursor hidden");
    ASSERT_NE(s.terminalModes(), s.initialTerminalModes()) << "raw mode is not in force";

    ending.end(s);
    EXPECT_EQ(s.waitExit(), ending.status);
    EXPECT_EQ(s.terminalModes(), s.initialTerminalModes());
    EXPECT_TRUE(s.cursor().visible);
    EXPECT_EQ(s.row(1), "waiting");
    EXPECT_FALSE(s.alternateScreen());
}

INSTANTIATE_TEST_SUITE_P(
    Endings, TerminalRestore,
    ::testing::Values(Ending{"NormalEnd", typed(U'q'), ExitStatus::exited(0)},
                      Ending{"Sigterm", sent(SIGTERM), ExitStatus::killedBy(SIGTERM), true},
                      Ending{"Sighup", sent(SIGHUP), ExitStatus::killedBy(SIGHUP), true},
                      Ending{"Sigint", sent(SIGINT), ExitStatus::killedBy(SIGINT), true},
                      Ending{"Fault", typed(U's'), ExitStatus::killedBy(SIGSEGV)},
                      Ending{"StackOverflow", typed(U'o'), ExitStatus::killedBy(SIGSEGV)},
                      Ending{"Abort", typed(U'a'), ExitStatus::killedBy(SIGABRT)},
                      Ending{"Sigbus", typed(U'b'), ExitStatus::killedBy(SIGBUS)}),
    [](const auto& info) { return info.param.name; });

// The tone may hold the terminal's descriptor: it is given back before the terminal closes it.
TEST(TerminalGiveBack, TheToneGoesBeforeTheTerminalWhoseDescriptorItHolds) {
    PtySession s({.program = fixtureProgram("tone_order")});
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(0));
    EXPECT_NE(s.screenText().find("tone ended on the terminal"), std::string::npos) << s.dump();
    EXPECT_EQ(s.terminalModes(), s.initialTerminalModes());
}

} // namespace
} // namespace qts::test
