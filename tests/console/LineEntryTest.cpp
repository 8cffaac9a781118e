/*
 * Runs whole line entries through readLine, with the display, keyboard, streams and tone output
 * all held in memory. EntryRig connects these parts; a test shows a prompt, scripts keys or adds
 * redirected input, calls readLine, and then compares the returned value with the cells, cursor
 * and bells left on the display. The script has to be in place before readLine, which takes keys
 * from it at each wait and fails once it runs out. Rows and columns count from 1, and the bottom
 * row of the screen is reserved, so the text window ends one row above it.
 */
#include "console/LineEntry.h"

#include "errors/ErrorMessages.h"
#include "errors/RunTimeError.h"
#include "support/MemoryDisplay.h"
#include "support/MemoryKeyboard.h"
#include "support/MemoryStreams.h"
#include "support/PcKeys.h"
#include "support/RecordingToneOutput.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qts {
namespace {

using test::MemoryDisplay;
using test::MemoryKeyboard;
using test::MemoryStreams;
using test::RecordingToneOutput;
namespace keys = test::keys;

std::string repeated(int n, char c) { return std::string(static_cast<std::size_t>(n), c); }

// What the break reporter throws in place of ending the program.
struct BreakTaken {};

// The defaulted comparison lets single places and whole vectors of them be used in EXPECT_EQ.
struct Place {
    int row;
    int column;
    bool operator==(const Place&) const = default;
};

// A console of some size over the memory display, the scripted keyboard, the key events and
// line entry, with the names in colour 11 after a prompt in colour 15 as the dialogue has.
struct EntryRig {
    explicit EntryRig(int width = 80, int height = 25, bool inputRedirected = false,
                      LineEntry::ValueMaker makeValue = {})
        : streams(inputRedirected, false), tones(toneOutput),
          console(display, streams, tones, width, height), events(keyboard.hook()),
          entry({console, keyboard, streams, events,
                 [this] {
                     // The place is stored before the throw, so nothing that happens while the
                     // exception unwinds can alter what the test sees.
                     breakAt = Place{console.row(), console.column()};
                     throw BreakTaken{};
                 }},
                std::move(makeValue)) {
        // Puts the cursor at row 1, column 1, which tests without a prompt count from.
        console.clearScreen();
        events.initKeyEvents();
    }

    // Colour 11 stays set afterwards, so everything the entry shows, including its messages, gets
    // attribute 0Bh while the prompt keeps 0Fh.
    void prompt(std::string_view text) {
        console.setForeground(15);
        console.printText(text);
        console.setForeground(11);
    }

    // The cursor as the display showed it at each wait for a key, in order.
    void recordCursorAtWaits() {
        // Must be installed before readLine. The callback runs before the keys of that wait
        // arrive, so element 0 shows the state before the first key and element n the state after
        // n script entries.
        keyboard.onWait([this](MemoryKeyboard&, int) {
            cursorsAtWaits.push_back({display.cursorRow(), display.cursorColumn()});
            // A hidden cursor is stored as no value, so a comparison with a shape also proves that
            // the cursor was visible.
            shapesAtWaits.push_back(display.cursorVisible() ? display.cursorShape()
                                                            : std::optional<CursorShape>{});
        });
    }

    // Members are constructed in the order declared here, whatever the initialiser list says. The
    // tone queue, console, key events and line entry are built from members above them, so they
    // must stay below those.
    MemoryDisplay display;
    MemoryStreams streams;
    RecordingToneOutput toneOutput;
    ToneQueue tones;
    Console console;
    MemoryKeyboard keyboard;
    KeyEvents events;
    LineEntry entry;
    // Stays empty unless the break reporter was called.
    std::optional<Place> breakAt;
    std::vector<Place> cursorsAtWaits;
    std::vector<std::optional<CursorShape>> shapesAtWaits;
};

TEST(LineEntry, ATypedNameWithEditsShowsExactlyItsCells) {
    EntryRig rig;
    rig.prompt("Name: ");
    // Left puts the cursor on the "r" and the inserted "e" makes "letter". End goes behind the
    // text and ends insert mode, so ".txt" is appended.
    rig.keyboard.type("lettr").press(keys::Left).press(keys::Ins).type("e").press(keys::End)
        .type(".txt").press(keys::Enter);
    EXPECT_EQ(rig.entry.readLine(), "letter.txt");
    EXPECT_EQ(rig.display.row(1), "Name: letter.txt" + repeated(64, ' '));
    // The prompt fills columns 1 to 6 and the ten characters of the name columns 7 to 16, each
    // with its own colour.
    for (int c = 1; c <= 6; ++c) EXPECT_EQ(rig.display.attribute(1, c), 0x0F);
    for (int c = 7; c <= 16; ++c) EXPECT_EQ(rig.display.attribute(1, c), 0x0B);
    EXPECT_EQ(Place(rig.console.row(), rig.console.column()), Place(2, 1));
    EXPECT_FALSE(rig.display.cursorVisible());
}

TEST(LineEntry, CellsTheLineLosesAreBlanked) {
    EntryRig rig;
    rig.prompt("Name: ");
    // Two deletions at the front and one at the end leave three characters where six were shown,
    // so columns 10 to 12 must be blanked.
    rig.keyboard.type("abcdef").press(keys::Home).press(keys::Del).press(keys::Del)
        .press(keys::End).press(keys::Backspace).press(keys::Enter);
    EXPECT_EQ(rig.entry.readLine(), "cde");
    EXPECT_EQ(rig.display.span(1, 1, 13), "Name: cde    ");
}

TEST(LineEntry, TheCursorIsShownThinInOverwriteAndHalfInInsertModeWhileWaiting) {
    EntryRig rig;
    rig.recordCursorAtWaits();
    rig.keyboard.type("a").press(keys::Ins).type("b").press(keys::Left).press(keys::Enter);
    rig.entry.readLine();
    using S = CursorShape;
    // One shape for each wait, before the key it brings: "a" and Ins see overwrite mode, "b" and
    // Left see insert mode, and Enter sees overwrite again because Left ended insert mode.
    const std::vector<std::optional<S>> expected = {S::Thin, S::Thin, S::Half, S::Half, S::Thin};
    EXPECT_EQ(rig.shapesAtWaits, expected);
    EXPECT_EQ(rig.cursorsAtWaits[3], Place(1, 3)); // after "ab": on the cell after the text
    EXPECT_FALSE(rig.display.cursorVisible());
}

TEST(LineEntry, ALongLineWrapsAndIsEditedAcrossRows) {
    EntryRig rig;
    rig.prompt(repeated(74, 'p'));
    rig.recordCursorAtWaits();
    // The prompt leaves six cells on row 1, so "012345" goes there and "6789" on row 2. After Del
    // the nine characters end at row 2, column 3. Four moves left from the end reach the "6" in
    // column 80, and "ab" is inserted before it, one letter on each row.
    rig.keyboard.typeAtOnce("0123456789")
        .press(keys::Home)  // wait 2
        .press(keys::Del)   // wait 3
        .press(keys::End)   // wait 4
        .press(keys::Left).press(keys::Left).press(keys::Left) // waits 5 to 7
        .press(keys::Left)  // wait 8: from column 1 to the last column of the row above
        .press(keys::Ins)   // wait 9
        .typeAtOnce("ab")   // wait 10
        .press(keys::Enter); // wait 11
    EXPECT_EQ(rig.entry.readLine(), "12345ab6789");
    const std::vector<Place> expected = {{1, 75}, {2, 5}, {1, 75}, {1, 75}, {2, 4}, {2, 3},
                                         {2, 2}, {2, 1}, {1, 80}, {1, 80}, {2, 2}};
    EXPECT_EQ(rig.cursorsAtWaits, expected);
    EXPECT_EQ(rig.display.span(1, 75, 80), "12345a");
    EXPECT_EQ(rig.display.span(2, 1, 7), "b6789  ");
}

TEST(LineEntry, DeletingAcrossRowsBlanksTheCellsOfTheNextRow) {
    EntryRig rig;
    rig.prompt(repeated(74, 'p'));
    // The cursor stays on the first character, so Enter is pressed on row 1 while the text still
    // reaches into row 2.
    rig.keyboard.typeAtOnce("0123456789").press(keys::Home).press(keys::Del).press(keys::Del)
        .press(keys::Enter);
    EXPECT_EQ(rig.entry.readLine(), "23456789");
    EXPECT_EQ(rig.display.span(1, 75, 80), "234567");
    EXPECT_EQ(rig.display.span(2, 1, 5), "89   ");
    // Enter ends the line from the row the cursor stood on: the next output goes on row 2.
    EXPECT_EQ(Place(rig.console.row(), rig.console.column()), Place(2, 1));
}

TEST(LineEntry, AnEntryRunningPastTheBottomRowScrollsTheWindowAndMovesUpWithIt) {
    EntryRig rig;
    rig.console.printLine("first");
    rig.console.printLine("second");
    // A mark on the reserved row, to prove that scrolling leaves that row alone.
    rig.console.writeCell(25, 1, 'R');
    rig.console.setCursor(24, 1);
    rig.prompt(repeated(74, 'p'));
    rig.recordCursorAtWaits();
    rig.keyboard.typeAtOnce("0123456789").press(keys::Home).press(keys::End).press(keys::Enter);
    EXPECT_EQ(rig.entry.readLine(), "0123456789");
    // The last four characters do not fit on row 24, so the window scrolls and the start of the
    // entry moves from row 24 to row 23. Home must follow it there instead of returning to the old
    // row.
    const std::vector<Place> expected = {{24, 75}, {24, 5}, {23, 75}, {24, 5}};
    EXPECT_EQ(rig.cursorsAtWaits, expected);
    // The window scrolled twice: once for the entry, once for the line end of Enter.
    EXPECT_EQ(rig.display.trimmedRow(22), repeated(74, 'p') + "012345");
    EXPECT_EQ(rig.display.trimmedRow(23), "6789");
    EXPECT_EQ(rig.display.trimmedRow(24), "");
    // After a single scroll "second" would stand here; the empty row proves there were two.
    EXPECT_EQ(rig.display.trimmedRow(1), "");
    EXPECT_EQ(rig.display.trimmedRow(25), "R");
}

TEST(LineEntry, AFullBottomRowScrollsAsSoonAsTheCursorMustGoPastIt) {
    EntryRig rig;
    rig.console.setCursor(24, 1);
    rig.prompt(repeated(74, 'p'));
    rig.recordCursorAtWaits();
    // 74 + 6 characters fill the row exactly and leave no cell for the cursor. The window must
    // scroll before Enter, not with it, so the last wait already finds the cursor on the fresh
    // row.
    rig.keyboard.typeAtOnce("012345").press(keys::Enter);
    rig.entry.readLine();
    EXPECT_EQ(rig.cursorsAtWaits.back(), Place(24, 1));
    EXPECT_EQ(rig.display.trimmedRow(22), repeated(74, 'p') + "012345");
}

TEST(LineEntry, APromptEndingAtTheRightEdgeStartsTheEntryOnTheNextRow) {
    EntryRig rig;
    rig.prompt(repeated(80, 'p'));
    rig.recordCursorAtWaits();
    rig.keyboard.type("ab").press(keys::Enter);
    EXPECT_EQ(rig.entry.readLine(), "ab");
    // The move to the next row has happened before the first key, not only once a character is
    // typed.
    EXPECT_EQ(rig.cursorsAtWaits.front(), Place(2, 1));
    EXPECT_EQ(rig.display.row(1), repeated(80, 'p'));
    EXPECT_EQ(rig.display.trimmedRow(2), "ab");
}

TEST(LineEntry, APromptEndingAtTheRightEdgeOfTheBottomRowScrollsForTheEntry) {
    EntryRig rig;
    rig.console.setCursor(24, 1);
    // The full prompt is pushed up to row 23 so that the entry can start on row 24.
    rig.prompt(repeated(80, 'p'));
    rig.recordCursorAtWaits();
    rig.keyboard.type("ab").press(keys::Enter);
    EXPECT_EQ(rig.entry.readLine(), "ab");
    EXPECT_EQ(rig.cursorsAtWaits.front(), Place(24, 1));
    // Enter's line end on the bottom row scrolls once more.
    EXPECT_EQ(rig.display.row(22), repeated(80, 'p'));
    EXPECT_EQ(rig.display.trimmedRow(23), "ab");
}

TEST(LineEntry, ALineOfMoreThanOneFieldIsRefusedWithRedoFromStart) {
    EntryRig rig;
    rig.prompt("Name: ");
    // The comma makes two fields, so the first Enter does not let readLine return; it shows the
    // message and takes a new line within the same call.
    rig.keyboard.type("a,b").press(keys::Enter).type("x").press(keys::Enter);
    EXPECT_EQ(rig.entry.readLine(), "x");
    EXPECT_EQ(rig.display.trimmedRow(1), "Name: a,b");
    EXPECT_EQ(rig.display.trimmedRow(2), "");
    EXPECT_EQ(rig.display.trimmedRow(3), "Redo from start");
    EXPECT_EQ(rig.display.attribute(3, 1), 0x0B);
    EXPECT_EQ(rig.display.trimmedRow(4), "x"); // no prompt, no question mark
    EXPECT_EQ(Place(rig.console.row(), rig.console.column()), Place(5, 1));
}

TEST(LineEntry, EnterOnAnEmptyLineReturnsTheEmptyValue) {
    EntryRig rig;
    // Blanks around the value are dropped, so two blanks give an empty one. This is accepted: row
    // 3, where a refusal would show its message, stays empty.
    rig.keyboard.type("  ").press(keys::Enter);
    EXPECT_EQ(rig.entry.readLine(), "");
    EXPECT_EQ(rig.display.trimmedRow(3), "");
}

TEST(LineEntry, NoMemoryForTheValueIsAnsweredWithOutOfStringSpaceAndANewEntry) {
    // The first call finds 1 and throws; the second finds 0 and returns the field. The counter is
    // captured by reference and must outlive the rig.
    int failures = 1;
    EntryRig rig(80, 25, false, [&failures](std::string_view field) {
        if (failures-- > 0) throw std::bad_alloc();
        return std::string(field);
    });
    rig.keyboard.type("abc").press(keys::Enter).type("abc").press(keys::Enter);
    EXPECT_EQ(rig.entry.readLine(), "abc");
    EXPECT_EQ(rig.display.trimmedRow(1), "abc");
    EXPECT_EQ(rig.display.trimmedRow(2), "");
    EXPECT_EQ(rig.display.trimmedRow(3), errorText(err::OutOfStringSpace));
    EXPECT_EQ(rig.display.trimmedRow(4), "Redo from start");
    EXPECT_EQ(rig.display.trimmedRow(5), "abc");
}

TEST(LineEntry, BreakLeavesTheCursorWhereItStoodForTheBreakText) {
    struct Case {
        std::vector<KeyStroke> keys;
        Place expected;
    };
    // Break moves the editor's own cursor to the end of the line, but the console cursor must not
    // follow it. "abc" ends at column 9, so the cursor stands at 10, or at 8 after two moves left.
    const std::vector<Case> cases = {{{keys::CtrlC}, {1, 10}},
                                     {{keys::Left, keys::Left, keys::CtrlBreak}, {1, 8}}};
    for (const Case& c : cases) {
        EntryRig rig;
        rig.prompt("Name: ");
        rig.keyboard.type("abc");
        for (const KeyStroke k : c.keys) rig.keyboard.press(k);
        EXPECT_THROW(rig.entry.readLine(), BreakTaken);
        EXPECT_EQ(rig.breakAt, c.expected);
        EXPECT_EQ(rig.display.trimmedRow(1), "Name: abc");
    }
}

TEST(LineEntry, ABreakReporterThatReturnsDoesNotLetTheEntryReturn) {
    EntryRig rig;
    // A second entry over the same parts, with a reporter that does nothing. Coming back from it
    // must raise an error and not hand out the unfinished line.
    LineEntry entry({rig.console, rig.keyboard, rig.streams, rig.events, [] {}});
    rig.keyboard.type("abc").press(keys::CtrlC);
    EXPECT_THROW(entry.readLine(), std::logic_error);
}

TEST(LineEntry, RedirectedInputIsReadByteByByteAndShownAsTyped) {
    EntryRig rig(80, 25, true);
    // The backspace byte removes the "c" of "sec" before "cond" completes the word. The explicit
    // length 4 keeps the zero byte, which would otherwise end the string; it is shown and returned
    // as FEh.
    rig.streams.addInput(std::string("  a.txt \r\nsec\x08" "cond\r") + std::string("a\0b\r", 4));
    rig.keyboard.putInBuffer({'z', 0x2C});
    rig.prompt("Name: ");
    EXPECT_EQ(rig.entry.readLine(), "a.txt");
    EXPECT_EQ(rig.entry.readLine(), "second");
    EXPECT_EQ(rig.entry.readLine(), "a\xFE" "b");
    // The leading blanks are shown as typed, although the returned value has lost them.
    EXPECT_EQ(rig.display.trimmedRow(1), "Name:   a.txt");
    EXPECT_EQ(rig.display.trimmedRow(2), "second");
    EXPECT_EQ(rig.display.trimmedRow(3), "a\xFE" "b");
    EXPECT_EQ(rig.keyboard.buffered(), 1u); // the keyboard is not read
    try {
        rig.entry.readLine();
        FAIL() << "the end of redirected input must raise 62";
    } catch (const RunTimeError& error) {
        EXPECT_EQ(error.number(), err::InputPastEndOfFile);
    }
}

TEST(LineEntry, RedirectedLinesEndInCrLfInLfOrInCr) {
    // An LF directly after a CR belongs to the same line end, while an LF after another LF ends an
    // empty line. In the mixed case "c\r\n\n" therefore gives "c" and then "".
    const struct {
        const char* what;
        std::string input;
        std::vector<std::string> lines;
    } cases[] = {
        {"CR LF", "a.txt\r\nb.txt\r\n", {"a.txt", "b.txt"}},
        {"LF", "a.txt\nb.txt\n", {"a.txt", "b.txt"}},
        {"CR", "a.txt\rb.txt\r", {"a.txt", "b.txt"}},
        {"mixed, LF after LF an empty line", "a\r\nb\nc\r\n\nd\r", {"a", "b", "c", "", "d"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EntryRig rig(80, 25, true);
        rig.streams.addInput(c.input);
        for (const std::string& line : c.lines) EXPECT_EQ(rig.entry.readLine(), line);
        for (int r = 1; r <= static_cast<int>(c.lines.size()); ++r)
            EXPECT_EQ(rig.display.trimmedRow(r), c.lines[static_cast<std::size_t>(r) - 1]);
    }
    // The LF of a CR LF split between two entries is still part of it.
    EntryRig rig(80, 25, true);
    // The first entry returns at the CR without waiting for more input. That a CR came last must
    // be remembered until the next call, or the LF would end an empty line there.
    rig.streams.addInput("a\r");
    EXPECT_EQ(rig.entry.readLine(), "a");
    rig.streams.addInput("\nb\n");
    EXPECT_EQ(rig.entry.readLine(), "b");
}

TEST(LineEntry, FunctionKeysStruckDuringRedirectedInputAreRecorded) {
    EntryRig rig(80, 25, true);
    rig.events.armKey(2);
    // The key is armed first so that the strike is recorded. The entry has to look at the key
    // events even though it takes its characters from the stream.
    rig.keyboard.strike(2);
    rig.streams.addInput("ab\r");
    EXPECT_EQ(rig.entry.readLine(), "ab");
    EXPECT_TRUE(rig.events.trap(2).pending);
}

TEST(LineEntry, FunctionKeysPressedDuringTheEntryAreRecordedAndNeverReachTheLine) {
    EntryRig rig;
    for (int key = 1; key <= 6; ++key) rig.events.armKey(key);
    // Keys 1 to 6 are armed, so F2 is recorded as an event. F7 is not armed and arrives as an
    // ordinary stroke, which the editor ignores.
    rig.keyboard.type("ab").pressFunctionKey(2).type("c").pressFunctionKey(7).press(keys::Enter);
    EXPECT_EQ(rig.entry.readLine(), "abc");
    EXPECT_TRUE(rig.events.trap(2).pending);
    EXPECT_EQ(rig.events.queuedCount(), 0); // nothing bound, nothing delivered
    EXPECT_EQ(rig.display.trimmedRow(1), "abc");
    EXPECT_EQ(rig.display.bells(), 0); // F7 alone is silent
}

TEST(LineEntry, KeysWithoutUseBeep) {
    EntryRig rig;
    rig.keyboard.type("a").press(keys::Up).press(keys::PgDn).press(keys::Enter);
    EXPECT_EQ(rig.entry.readLine(), "a");
    EXPECT_EQ(rig.display.bells(), 2);
}

// A batch that would pass 255 puts in what fits and rings for the rest, so no stretch from
// the middle of a paste is lost while a later one gets in.
TEST(LineEntry, TypedCharactersAreTakenSixteenAtATimeAsFarAsTheLineHoldsThem) {
    // 240 is fifteen batches of sixteen, leaving room for 15 more. The next batch loses its "F"
    // and rings once; the batch "wxyz" finds the line full and rings again.
    EntryRig rig;
    rig.keyboard.typeAtOnce(repeated(240, 'a'))
        .typeAtOnce("0123456789ABCDEFwxyz") // 15 fit, then F and wxyz are refused
        .press(keys::Enter);
    EXPECT_EQ(rig.entry.readLine(), repeated(240, 'a') + "0123456789ABCDE");
    EXPECT_EQ(rig.display.bells(), 2);
}

TEST(LineEntry, TheLabelLineIsToggledOnTheReservedRowAndKeptBetweenEntries) {
    EntryRig rig;
    rig.prompt("Name: ");
    rig.recordCursorAtWaits();
    rig.keyboard.type("ab").press(keys::ctrl('T')).press(keys::Enter);
    EXPECT_EQ(rig.entry.readLine(), "ab");
    std::string labels = repeated(80, ' ');
    // Key n has its number at index (n - 1) * 8, so 10 starts at index 72, which is column 73.
    for (int key = 1; key <= 10; ++key) {
        const std::string number = std::to_string(key);
        labels.replace(static_cast<std::size_t>((key - 1) * 8), number.size(), number);
    }
    EXPECT_EQ(rig.display.row(25), labels);
    EXPECT_EQ(rig.display.attribute(25, 73), 0x0B);
    EXPECT_EQ(rig.cursorsAtWaits.back(), Place(1, 9)); // back where it was
    EXPECT_TRUE(rig.entry.labelLineShown());

    // A second entry in the same rig: the toggle clears the row only if the shown state outlasted
    // the first readLine.
    rig.keyboard.press(keys::ctrl('T')).press(keys::Enter);
    EXPECT_EQ(rig.entry.readLine(), "");
    EXPECT_EQ(rig.display.row(25), repeated(80, ' '));
    EXPECT_FALSE(rig.entry.labelLineShown());
}

TEST(LineEntry, ANarrowScreenHasOneLabelPerEightColumns) {
    EntryRig rig(40, 10);
    rig.keyboard.press(keys::ctrl('T')).press(keys::Enter);
    rig.entry.readLine();
    // 40 / 8 gives five labels, drawn on row 10 because the reserved row is the last one of the
    // screen, whatever its height.
    EXPECT_EQ(rig.display.row(10), "1       2       3       4       5       ");
}

TEST(LineEntry, AnEntryWhoseKeyboardIsGoneRaisesDeviceUnavailable) {
    EntryRig rig;
    // No Enter follows, so the script runs out in the middle of the entry and the next wait fails.
    rig.keyboard.type("ab");
    try {
        rig.entry.readLine();
        FAIL() << "a keyboard that is gone must end the entry";
    } catch (const RunTimeError& error) {
        EXPECT_EQ(error.number(), err::DeviceUnavailable);
    }
}

TEST(LineEntry, ALineLongerThanTheWholeWindowLosesItsHeadAboveRowOne) {
    EntryRig rig(10, 3); // a window of two rows, twenty cells
    rig.recordCursorAtWaits();
    // The 27 characters need three rows of ten but the window has two, so the first ten scroll
    // away and the last seven stand on row 2. Home can then go no higher than row 1, column 1. The
    // returned value still holds the whole line.
    rig.keyboard.typeAtOnce(repeated(25, 'x') + "yz").press(keys::Home).press(keys::Enter);
    EXPECT_EQ(rig.entry.readLine(), repeated(25, 'x') + "yz");
    EXPECT_EQ(rig.cursorsAtWaits[1], Place(2, 8)); // after the text
    EXPECT_EQ(rig.cursorsAtWaits[2], Place(1, 1)); // its start is above the window
    EXPECT_EQ(rig.display.trimmedRow(1), repeated(10, 'x'));
    EXPECT_EQ(rig.display.trimmedRow(2), "xxxxxyz");
}

} // namespace
} // namespace qts
