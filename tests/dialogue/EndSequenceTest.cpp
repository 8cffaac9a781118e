/*
 * Runs each way out of a program (a normal end, a run-time error, a break, a signal) over
 * in-memory screen, keyboard and streams, and checks what it leaves behind. A way out does not
 * return: it throws ProgramEnd, and the rig turns that into a status number to compare. A test
 * first prepares the rig with scripted keys, open channels or a callback in the key wait, then
 * runs one way out, then reads the screen, the stream output and the counters. Whatever holds just
 * during the wait, such as the cursor on the prompt row, has to be captured in the callback, since
 * the sequence moves on afterwards.
 */
#include "dialogue/EndSequence.h"

#include "dialogue/ProgramEnd.h"
#include "errors/ErrorLocation.h"
#include "support/MemoryDisplay.h"
#include "support/MemoryKeyboard.h"
#include "support/MemoryStreams.h"
#include "support/PcKeys.h"
#include "support/RecordingToneOutput.h"
#include "support/TemporaryFolder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>

namespace qts {
namespace {

using test::MemoryDisplay;
using test::MemoryKeyboard;
using test::MemoryStreams;
using test::RecordingToneOutput;

// The length matters as well as the text: 31 characters from column 1 leave the cursor in column
// 32 during the wait.
const std::string hitAnyKey = "Hit any key to return to system";

// "QTS" and five blanks, then " at address ": six blanks stand between "QTS" and "at".
std::string reportRow(std::string_view text, const std::source_location& where) {
    // The address is worked out from the source location, so a test must pass the same location
    // here as to the RunTimeError it reports, or the rows differ.
    return std::string(text) + " in module QTS" + std::string(5, ' ') + " at address " +
           errorLocation(where);
}

// Counts how often the end sequence gives back, so that a second giving back shows up as 2. The
// optional callback lets a test look at the rest of the rig at that very moment.
class CountingTakenOver : public TakenOver {
public:
    void giveBack() noexcept override {
        ++calls;
        // An empty std::function throws when called, and an exception leaving this noexcept method
        // would terminate the test program, hence the check. A callback must not throw either.
        if (onGiveBack) onGiveBack();
    }
    int calls = 0;
    std::function<void()> onGiveBack;
};

// The end sequence over a real console on the in-memory display, keyboard and streams, with
// a pause short enough for tests.
struct Rig {
    // Members are built in the order they are declared, not the order written here. The console
    // takes the display, streams and tones, and the end sequence takes nearly everything else, so
    // those fields have to stand above them.
    explicit Rig(bool inputRedirected = false, bool outputRedirected = false)
        : streams(inputRedirected, outputRedirected), tones(toneOutput),
          console(display, streams, tones, 80, 25), events(keyboard.hook()),
          end(console, keyboard, streams, events, channels, takenOver) {
        console.clearScreen();
        end.setPause(std::chrono::milliseconds(1));
    }

    // The status the way out ends with.
    int status(const std::function<void(EndSequence&)>& wayOut) {
        // Other exceptions are not caught and fail the test by themselves.
        try {
            wayOut(end);
        } catch (const ProgramEnd& ending) {
            return ending.status;
        }
        // Tests that ignore the returned status still fail here if a way out comes back; the -1
        // matches no status expected in these tests.
        ADD_FAILURE() << "the way out returned";
        return -1;
    }

    MemoryDisplay display;
    MemoryStreams streams;
    RecordingToneOutput toneOutput;
    ToneQueue tones;
    Console console;
    MemoryKeyboard keyboard;
    KeyEvents events;
    FileChannels channels;
    CountingTakenOver takenOver;
    // Declared last, so it is built after everything it is given and destroyed before any of it.
    EndSequence end;
};

// Numbers 1 to 255 serve as the exit status unchanged; 0, 256 and -3 become 255. A process status
// keeps just its low eight bits, so 256 passed on as it is would reach the shell as 0, a success.
TEST(EndSequence, ReportsToRedirectedOutputExactlyAndEndsWithTheNumber) {
    struct Case {
        int number;
        std::string_view text;
        int status;
    };
    const Case cases[] = {
        {76, "Path not found", 76},     {52, "Bad file name or number", 52},
        {1, "Unprintable error", 1},    {255, "Unprintable error", 255},
        {0, "Unprintable error", 255},  {256, "Unprintable error", 255},
        {-3, "Unprintable error", 255},
    };
    const std::source_location where = std::source_location::current();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        Rig rig(false, true);
        // A key stands ready, yet the wait count must stay 0: with output redirected nobody is
        // asked for one.
        rig.keyboard.type("k");
        EXPECT_EQ(rig.status([&](EndSequence& end) { end.reportErrorAndEnd(RunTimeError(c.number, where)); }),
                  c.status);
        EXPECT_EQ(rig.streams.output(), "\r\n" + reportRow(c.text, where) + "\r\n");
        EXPECT_EQ(rig.keyboard.waits(), 0);
        // The pending error is the status after the range rule, not the raw number: for 256 it is
        // 255.
        EXPECT_EQ(rig.end.pendingError(), c.status);
    }
}

TEST(EndSequence, ReportsOnTheScreenInPlainGreyThenAnEmptyRowAndTheKeyPrompt) {
    Rig rig;
    // A colour other than grey is set first, so the 0x07 checks below prove that the report does
    // not inherit it.
    rig.console.setForeground(11);
    rig.console.printText("source: nowhere/x");
    // Left empty unless the wait takes place, so a missing wait fails the comparisons instead of
    // passing on a default value.
    std::optional<int> rowInWait, columnInWait;
    bool cursorShownInWait = false;
    rig.keyboard.onWait([&](MemoryKeyboard& keyboard, int) {
        rowInWait = rig.display.cursorRow();
        columnInWait = rig.display.cursorColumn();
        cursorShownInWait = rig.display.cursorVisible();
        // The wait gets its key from here; nothing else in this test supplies one.
        keyboard.putInBuffer(test::keys::Enter);
    });
    const std::source_location where = std::source_location::current();
    EXPECT_EQ(rig.status([&](EndSequence& end) { end.reportErrorAndEnd(RunTimeError(76, where)); }),
              76);

    EXPECT_EQ(rig.display.trimmedRow(1), "source: nowhere/x");
    EXPECT_EQ(rig.display.trimmedRow(2), reportRow("Path not found", where));
    EXPECT_EQ(rig.display.trimmedRow(3), "");
    EXPECT_EQ(rig.display.trimmedRow(4), hitAnyKey);
    EXPECT_EQ(rig.display.trimmedRow(5), "");
    // 0x07 is light grey on black; inherited colour 11 would give 0x0B in the low digit.
    EXPECT_EQ(rig.display.attribute(2, 1), 0x07);
    EXPECT_EQ(rig.display.attribute(4, 1), 0x07);
    EXPECT_EQ(rowInWait, 4);
    EXPECT_EQ(columnInWait, static_cast<int>(hitAnyKey.size()) + 1);
    EXPECT_TRUE(cursorShownInWait);
    EXPECT_EQ(rig.display.cursorRow(), 5);
    EXPECT_EQ(rig.display.cursorColumn(), 1);
    EXPECT_EQ(rig.streams.output(), "");
    EXPECT_GE(rig.display.immediateRefreshes(), 1);
}

TEST(EndSequence, ScrollsTheTextWindowWhenTheReportReachesItsBottom) {
    Rig rig;
    // Row 25 lies below the text window, so this mark must survive the scrolling.
    rig.console.writeCell(25, 1, 'R');
    // From row 24 the report, the empty row, the prompt and the row after it need four new rows,
    // so "last" moves up from 24 to 20 and the cursor ends on 24 again.
    rig.console.setCursor(24, 1);
    rig.console.printText("last");
    rig.keyboard.type("k");
    const std::source_location where = std::source_location::current();
    rig.status([&](EndSequence& end) { end.reportErrorAndEnd(RunTimeError(61, where)); });

    EXPECT_EQ(rig.display.trimmedRow(20), "last");
    EXPECT_EQ(rig.display.trimmedRow(21), reportRow("Disk full", where));
    EXPECT_EQ(rig.display.trimmedRow(22), "");
    EXPECT_EQ(rig.display.trimmedRow(23), hitAnyKey);
    EXPECT_EQ(rig.display.trimmedRow(24), "");
    EXPECT_EQ(rig.display.trimmedRow(25), "R");
    EXPECT_EQ(rig.display.cursorRow(), 24);
    EXPECT_EQ(rig.display.cursorColumn(), 1);
}

TEST(EndSequence, WaitsForAKeyOnlyWhenNeitherStreamIsRedirected) {
    struct Case {
        bool inputRedirected;
        bool outputRedirected;
        bool waits;
    };
    const Case cases[] = {
        {false, false, true}, {true, false, false}, {false, true, false}, {true, true, false}};
    const std::source_location where = std::source_location::current();
    const std::string row = reportRow("File not found", where);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "input redirected " << c.inputRedirected
                                        << ", output redirected " << c.outputRedirected);
        Rig rig(c.inputRedirected, c.outputRedirected);
        rig.keyboard.type("k");
        EXPECT_EQ(rig.status([&](EndSequence& end) { end.reportErrorAndEnd(RunTimeError(53, where)); }),
                  53);
        // The script holds one key: 0 left means that a wait took it, 1 left that nobody asked.
        EXPECT_EQ(rig.keyboard.scriptLeft(), c.waits ? 0u : 1u);
        if (c.outputRedirected) {
            EXPECT_EQ(rig.streams.output(), "\r\n" + row + "\r\n");
            EXPECT_EQ(rig.display.trimmedRow(2), "");
        } else {
            EXPECT_EQ(rig.streams.output(), "");
            EXPECT_EQ(rig.display.trimmedRow(2), row);
            EXPECT_EQ(rig.display.trimmedRow(4), c.waits ? hitAnyKey : "");
            // The report starts with a line break, so it stands on row 2 even on a cleared screen
            // and leaves the cursor on row 3. With a wait, row 3 stays empty, the prompt takes row
            // 4 and the cursor ends on row 5.
            EXPECT_EQ(rig.display.cursorRow(), c.waits ? 5 : 3);
            EXPECT_EQ(rig.display.cursorColumn(), 1);
        }
    }
}

TEST(EndSequence, KeysPressedBeforeThePauseEndsDoNotCount) {
    Rig rig;
    // These two are in the buffer before the end begins and must be dropped; the scripted "k"
    // arrives in the wait and is what ends it. Had Enter counted, "k" would be left in the script.
    rig.keyboard.putInBuffer(test::keys::Enter);
    rig.keyboard.putInBuffer(test::keys::Space);
    rig.keyboard.type("k");
    rig.status([](EndSequence& end) { end.reportErrorAndEnd(RunTimeError(57)); });
    EXPECT_EQ(rig.keyboard.waits(), 1);
    EXPECT_EQ(rig.keyboard.scriptLeft(), 0u);
}

TEST(EndSequence, FunctionKeysTheHookTakesNeverEndTheWaitAndEnterNoHandler) {
    Rig rig;
    // Arming makes the hook take these keys for itself, which is what keeps them from ending the
    // wait.
    for (int key = 1; key <= 6; ++key) rig.events.armKey(key);
    bool entered = false;
    rig.events.bindKey(1, [&] { entered = true; });
    for (int key = 1; key <= 6; ++key) rig.keyboard.pressFunctionKey(key);
    rig.keyboard.type("k");
    rig.status([](EndSequence& end) { end.reportErrorAndEnd(RunTimeError(70)); });
    // Six waits are used up by the function keys and the seventh by "k".
    EXPECT_EQ(rig.keyboard.waits(), 7);
    EXPECT_EQ(rig.keyboard.scriptLeft(), 0u);
    EXPECT_FALSE(entered);
}

TEST(EndSequence, BreakWritesAtTheCursorAndThePromptOnTheNextRow) {
    Rig rig;
    rig.console.printText("typed name");
    rig.keyboard.putInBuffer(test::keys::CtrlC); // the break key itself, still in the buffer
    rig.keyboard.type("k");
    EXPECT_EQ(rig.status([](EndSequence& end) { end.reportBreak(); }), exitStatus::breakTaken);
    // Unlike an error report, the break text starts no new row and leaves no empty row before the
    // prompt.
    EXPECT_EQ(rig.display.trimmedRow(1), "typed name*Break*");
    EXPECT_EQ(rig.display.trimmedRow(2), hitAnyKey);
    EXPECT_EQ(rig.display.cursorRow(), 3);
    EXPECT_EQ(rig.display.cursorColumn(), 1);
    EXPECT_EQ(rig.keyboard.waits(), 1);
    EXPECT_EQ(rig.keyboard.scriptLeft(), 0u);
}

TEST(EndSequence, BreakWithOutputRedirectedWritesOnlyTheBreakText) {
    Rig rig(false, true);
    rig.keyboard.type("k");
    EXPECT_EQ(rig.status([](EndSequence& end) { end.reportBreak(); }), exitStatus::breakTaken);
    // The exact match also rules out a line break on either side of the text.
    EXPECT_EQ(rig.streams.output(), "*Break*");
    EXPECT_EQ(rig.keyboard.waits(), 0);
}

TEST(EndSequence, ANormalEndWritesNothingAndDoesNotWait) {
    for (const bool outputRedirected : {false, true}) {
        SCOPED_TRACE(outputRedirected);
        Rig rig(false, outputRedirected);
        rig.console.printLine("done");
        rig.keyboard.type("k");
        EXPECT_EQ(rig.status([](EndSequence& end) { end.endProgram(); }), exitStatus::normal);
        EXPECT_EQ(rig.end.pendingError(), 0);
        EXPECT_EQ(rig.keyboard.scriptLeft(), 1u);
        EXPECT_EQ(rig.display.trimmedRow(2), "");
        EXPECT_EQ(rig.streams.output(), outputRedirected ? "done\r\n" : "");
    }
}

// Every way out closes the channels before the key wait, gives back what was taken over
// once, after the wait, and ends with its own status.
TEST(EndSequence, EveryWayOutClosesTheChannelsAndGivesBackOnce) {
    struct Case {
        std::string_view name;
        std::function<void(EndSequence&)> wayOut;
        int status;
        bool waits;
    };
    const Case cases[] = {
        {"normal end", [](EndSequence& end) { end.endProgram(); }, 0, false},
        {"run-time error", [](EndSequence& end) { end.reportErrorAndEnd(RunTimeError(61)); }, 61,
         true},
        {"break", [](EndSequence& end) { end.reportBreak(); }, 130, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the rig, so the folder is removed after the rig and its channels are
        // gone.
        test::TemporaryFolder folder;
        Rig rig;
        rig.channels.openBinary(1, folder / "source");
        rig.channels.openBinary(2, folder / "target");
        bool openInWait = false;
        // Starts at -1 so that "no wait happened" differs from "nothing given back yet", which is
        // 0.
        int givenBackInWait = -1;
        rig.keyboard.onWait([&](MemoryKeyboard& keyboard, int) {
            openInWait = rig.channels.isOpen(1) || rig.channels.isOpen(2);
            givenBackInWait = rig.takenOver.calls;
            keyboard.putInBuffer(test::keys::Esc);
        });
        EXPECT_EQ(rig.status(c.wayOut), c.status);
        EXPECT_FALSE(rig.channels.isOpen(1));
        EXPECT_FALSE(rig.channels.isOpen(2));
        EXPECT_EQ(rig.takenOver.calls, 1);
        EXPECT_EQ(rig.keyboard.waits(), c.waits ? 1 : 0);
        if (c.waits) {
            EXPECT_FALSE(openInWait);
            EXPECT_EQ(givenBackInWait, 0);
        }
        // A second end, as a caller that caught the first might make, gives back nothing more.
        EXPECT_EQ(rig.status([](EndSequence& end) { end.endProgram(); }), c.status);
        // The second end goes through endProgram, yet keeps the first status: 61 after the
        // run-time error, not 0.
        EXPECT_EQ(rig.takenOver.calls, 1);
    }
}

TEST(EndSequence, TheToneIsSilencedBeforeTheRestIsGivenBack) {
    Rig rig;
    rig.console.playTone(1000, 100);
    std::size_t callsAtGiveBack = 0;
    // The tone and its stop are two recorded calls. Seeing both at this moment proves that the
    // stop came first; a size of 1 would mean that it came later.
    rig.takenOver.onGiveBack = [&] { callsAtGiveBack = rig.toneOutput.calls().size(); };
    rig.status([](EndSequence& end) { end.endProgram(); });
    const auto calls = rig.toneOutput.calls();
    // Has to stop the test on failure, because back() on an empty list is undefined.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls.back(), RecordingToneOutput::stopped());
    EXPECT_EQ(callsAtGiveBack, 2u);
}

// Channel 1 on a pseudo-terminal whose other side has gone: giving the terminal its modes
// back fails when the channel closes.
void openBrokenTerminal(FileChannels& channels) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Failures here are silent, so callers must assert that channel 1 is open before relying on
    // it.
    if (master < 0) return;
    // The other side has to stay open until the channel has opened the terminal; closing it
    // afterwards is what breaks the terminal.
    if (::grantpt(master) == 0 && ::unlockpt(master) == 0)
        channels.openBinary(1, ::ptsname(master), WhenMissing::Fail);
    ::close(master);
}

TEST(EndSequence, AChannelThatWillNotCloseAtANormalEndIsReported) {
    Rig rig(false, true);
    openBrokenTerminal(rig.channels);
    ASSERT_TRUE(rig.channels.isOpen(1));
    // The program itself ended normally; the failed close alone turns status 0 into 57.
    EXPECT_EQ(rig.status([](EndSequence& end) { end.endProgram(); }), 57);
    // The location lies inside the code that closes the channel, not in this test, so the address
    // is matched by its form: two groups of four hex digits.
    EXPECT_THAT(rig.streams.output(),
                testing::MatchesRegex(
                    "\r\nDevice I/O error in module QTS      at address [0-9A-F]{4}:[0-9A-F]{4}\r\n"));
    // A channel whose close failed still counts as closed, and the giving back still takes place.
    EXPECT_FALSE(rig.channels.isOpen(1));
    EXPECT_EQ(rig.takenOver.calls, 1);
}

TEST(EndSequence, AChannelThatWillNotCloseAfterAnErrorLeavesTheFirstReportAlone) {
    Rig rig(false, true);
    openBrokenTerminal(rig.channels);
    ASSERT_TRUE(rig.channels.isOpen(1));
    const std::source_location where = std::source_location::current();
    EXPECT_EQ(rig.status([&](EndSequence& end) { end.reportErrorAndEnd(RunTimeError(53, where)); }),
              53);
    // The exact match shows that the failed close adds no second report, and the status stays 53
    // rather than 57.
    EXPECT_EQ(rig.streams.output(), "\r\n" + reportRow("File not found", where) + "\r\n");
    EXPECT_FALSE(rig.channels.isOpen(1));
}

// Ending by a termination signal: the channels closed and everything given back, nothing
// written and no key awaited, the status a shell gives a program the signal ended.
TEST(EndSequence, EndingByASignalWritesNothingAndDoesNotWait) {
    Rig rig;
    rig.keyboard.type("k");
    // No signal is raised; its number is just passed in. SIGTERM is 15, so the status is 143.
    EXPECT_EQ(rig.status([](EndSequence& end) { end.endBySignal(SIGTERM); }), 128 + SIGTERM);
    EXPECT_EQ(rig.display.trimmedRow(1), "");
    EXPECT_EQ(rig.keyboard.scriptLeft(), 1u);
    EXPECT_EQ(rig.takenOver.calls, 1);
}

// A channel that will not close is said even then, but nothing waits for a key.
TEST(EndSequence, AChannelThatWillNotCloseWhenEndingByASignalIsSaid) {
    Rig rig(false, true);
    openBrokenTerminal(rig.channels);
    ASSERT_TRUE(rig.channels.isOpen(1));
    // The failed close is reported but does not change the status: 128 plus 1 for SIGHUP gives
    // 129, where a normal end would give 57.
    EXPECT_EQ(rig.status([](EndSequence& end) { end.endBySignal(SIGHUP); }), 128 + SIGHUP);
    EXPECT_THAT(rig.streams.output(),
                testing::MatchesRegex(
                    "\r\nDevice I/O error in module QTS      at address [0-9A-F]{4}:[0-9A-F]{4}\r\n"));
    EXPECT_FALSE(rig.channels.isOpen(1));
}

} // namespace
} // namespace qts
