#include "PtyHarness.h"
#include "support/FileBytes.h"
#include "support/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace qts::test {
namespace {

using namespace std::chrono_literals;

const std::string hitAnyKey = "Hit any key to return to system";
// The pause before the key wait that the short tests give the fixture, and a time safely
// past it: a key typed during the pause does not count.
const std::string shortPause = "100";
constexpr auto pastShortPause = 600ms;

PtyOptions raiseError(std::vector<std::string> args) {
    return {.program = fixtureProgram("raise_error"), .args = std::move(args)};
}

// The report row of `text`: six blanks between "QTS" and "at", then the location.
auto isReportRow(const std::string& text) {
    return testing::MatchesRegex(text + " in module QTS      at address [0-9A-F]{4}:[0-9A-F]{4}");
}

// The key wait has begun once the cursor stands, visible, after the prompt.
void waitForTheKeyWait(PtySession& s, int promptRow) {
    s.waitForRow(promptRow, hitAnyKey);
    s.waitUntil(
        [&] {
            const CursorState cursor = s.cursor();
            return cursor.visible && cursor.row == promptRow &&
                   cursor.column == static_cast<int>(hitAnyKey.size()) + 1;
        },
        "the cursor after the prompt");
}

TEST(EndSequenceTerminal, ShowsTheReportAndEndsWithTheNumberAfterAKey) {
    PtySession s(raiseError({"76", shortPause}));
    waitForTheKeyWait(s, 5);
    EXPECT_EQ(s.row(1), "Before the failure");
    EXPECT_EQ(s.row(2), "name:");
    EXPECT_THAT(s.row(3), isReportRow("Path not found")) << s.dump();
    EXPECT_EQ(s.row(4), "");
    s.idle(pastShortPause);
    EXPECT_TRUE(s.running());

    s.typeText("x");
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(76));
    EXPECT_EQ(s.terminalModes(), s.initialTerminalModes());
    // The screen keeps its content; what follows starts on the next row.
    EXPECT_EQ(s.row(5), hitAnyKey);
    EXPECT_FALSE(s.alternateScreen());
    EXPECT_EQ(s.cursor().row, 6);
    EXPECT_EQ(s.cursor().column, 1);
}

TEST(EndSequenceTerminal, KeysDuringThePauseAndFunctionKeysDoNotEndTheWait) {
    PtySession s(raiseError({"53", "1000"}));
    waitForTheKeyWait(s, 5);
    s.typeText("abc");
    s.key(VTERM_KEY_ENTER);
    s.idle(1500ms); // past the pause: had they counted, the program would be gone by now
    EXPECT_TRUE(s.running());

    for (int key = 1; key <= 6; ++key) s.functionKey(key);
    s.functionKey(2, VTERM_MOD_SHIFT);
    s.settle(300ms);
    EXPECT_TRUE(s.running());

    s.key(VTERM_KEY_ENTER);
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(53));
    EXPECT_EQ(s.terminalModes(), s.initialTerminalModes());
}

TEST(EndSequenceTerminal, WithOutputRedirectedTheReportGoesToTheFileWithoutAWait) {
    TemporaryFolder folder;
    const std::string output = folder / "output";
    // Built in steps: g++ 12 at -O3 takes the designated form's defaults for uninitialised.
    PtyOptions options = raiseError({"76"});
    options.stdoutTo = Redirect::file(output);
    PtySession s(options);
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(76));
    EXPECT_EQ(s.terminalModes(), s.initialTerminalModes());
    EXPECT_THAT(readFile(output),
                testing::MatchesRegex("Before the failure\r\nname: \r\nPath not found in module "
                                      "QTS      at address [0-9A-F]{4}:[0-9A-F]{4}\r\n"));
    EXPECT_EQ(s.screenText().find("Hit any key"), std::string::npos);
}

TEST(EndSequenceTerminal, WithInputRedirectedTheReportIsShownWithoutAWait) {
    PtySession s({.program = fixtureProgram("raise_error"),
                  .args = {"70"},
                  .stdinFrom = Redirect::pipe()});
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(70));
    EXPECT_THAT(s.row(3), isReportRow("Permission denied")) << s.dump();
    EXPECT_EQ(s.screenText().find("Hit any key"), std::string::npos);
    EXPECT_EQ(s.terminalModes(), s.initialTerminalModes());
}

TEST(EndSequenceTerminal, ABreakWritesAtTheCursorAndEndsWith130AfterAKey) {
    PtySession s(raiseError({"break", shortPause}));
    waitForTheKeyWait(s, 3);
    EXPECT_EQ(s.row(2), "name: *Break*");
    s.idle(pastShortPause);
    s.typeText(" ");
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(130));
    EXPECT_EQ(s.terminalModes(), s.initialTerminalModes());
}

} // namespace
} // namespace qts::test
