/*
 * Drives a Console over an in-memory display, in-memory streams and a recording tone output, then
 * reads back what reached each of them. The fixture clears the screen before each of its tests,
 * and the fixtures derived from it change the size or redirect the output. Two rules run through
 * the screen tests: the last row is reserved, so text scrolls only the rows above it, and a full
 * row leaves the cursor one past the width until more output comes. Redirected text goes to the
 * stream instead, with a column count of its own that cursor moves leave alone. The tone tests
 * compare the timer divisor and the length that the output was started with.
 */
#include "console/Console.h"

#include "errors/ErrorMessages.h"
#include "errors/RunTimeError.h"
#include "support/MemoryDisplay.h"
#include "support/MemoryStreams.h"
#include "support/RecordingToneOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>

namespace qts {
namespace {

using test::MemoryDisplay;
using test::MemoryStreams;
using test::RecordingToneOutput;

constexpr char halfBlock = '\xDD';

// The count must not be negative: the cast would turn it into a huge length.
std::string repeated(int n, char c) { return std::string(static_cast<std::size_t>(n), c); }

// A console of any size over the in-memory display and streams.
class ConsoleTest : public ::testing::Test {
protected:
    // Clearing here gives the tests a blank screen in the default colours with the cursor at row
    // 1, column 1. It may also refresh the display, so a test that counts refreshes has to compare
    // with a count taken at its own start.
    explicit ConsoleTest(int width = 80, int height = 25, bool outputRedirected = false)
        : streams(false, outputRedirected), tones(toneOutput),
          console(display, streams, tones, width, height) {
        console.clearScreen();
    }

    // Rows 1 to H - 1 filled with their own row number as a one-letter label: 'a' for row 1.
    void labelEveryWindowRow() {
        // Stops short of the last row, which is the reserved one: a height of 5 gives 'a' to 'd'.
        // The cursor is left behind the last label, so tests that need another place set it
        // afterwards.
        for (int r = 1; r < console.height(); ++r) {
            console.setCursor(r, 1);
            console.printText(std::string(1, static_cast<char>('a' + r - 1)));
        }
    }

    // The order of these members matters: tones is built from toneOutput, and console from
    // display, streams and tones. Members are constructed in this order and destroyed in reverse,
    // so what console and tones were given exists for as long as they do.
    MemoryDisplay display;
    MemoryStreams streams;
    RecordingToneOutput toneOutput;
    ToneQueue tones;
    Console console;
};

TEST_F(ConsoleTest, ClearScreenBlanksEveryRowInTheCurrentColourAndHomesTheCursor) {
    console.printLine("banner");
    // Puts a glyph on the reserved row, which printed text does not reach, so the loop below also
    // proves that clearing covers row 25.
    console.writeCell(25, 3, 'L');
    console.setForeground(12);
    console.clearScreen();
    for (int r = 1; r <= 25; ++r) {
        EXPECT_EQ(display.row(r), repeated(80, ' ')) << "row " << r;
        for (int c = 1; c <= 80; ++c) ASSERT_EQ(display.attribute(r, c), 0x0C);
    }
    EXPECT_EQ(console.row(), 1);
    EXPECT_EQ(console.column(), 1);
}

// Colours 0 to 15 are the low four bits of the attribute. Colours 16 to 31 repeat them with the
// top bit set: 23 is 16 + 7 and gives 0x87.
struct AttributeCase {
    int foreground;
    std::uint8_t attribute;
};

// GoogleTest finds this overload through the argument's namespace and uses it to describe the
// parameter in its messages, in place of a dump of the struct's bytes.
void PrintTo(const AttributeCase& c, std::ostream* out) { *out << "colour " << c.foreground; }

class ConsoleAttributeTest : public ConsoleTest,
                             public ::testing::WithParamInterface<AttributeCase> {};

TEST_P(ConsoleAttributeTest, GlyphsTakeTheAttributeOfTheColourPair) {
    console.setForeground(GetParam().foreground);
    console.printText("x");
    EXPECT_EQ(console.attribute(), GetParam().attribute);
    EXPECT_EQ(display.attribute(1, 1), GetParam().attribute);
}

INSTANTIATE_TEST_SUITE_P(OnBlack, ConsoleAttributeTest,
                         ::testing::Values(AttributeCase{0, 0x00}, AttributeCase{7, 0x07},
                                           AttributeCase{10, 0x0A}, AttributeCase{15, 0x0F},
                                           AttributeCase{16, 0x80}, AttributeCase{23, 0x87},
                                           AttributeCase{31, 0x8F}));

TEST_F(ConsoleTest, StartsInGreyOnBlack) {
    EXPECT_EQ(console.attribute(), 0x07);
    EXPECT_EQ(display.attribute(1, 1), 0x07);
}

TEST_F(ConsoleTest, SetForegroundChangesOnlyLaterOutputAndLaterBlanks) {
    // Row 24 is the last row of the window, so the empty printLine further down has to scroll
    // instead of just moving the cursor.
    console.setCursor(24, 1);
    console.printText("A");
    console.setForeground(10);
    EXPECT_EQ(display.attribute(24, 1), 0x07);
    console.printText("B");
    EXPECT_EQ(display.attribute(24, 2), 0x0A);
    console.printLine("");
    // The scroll moved "AB" up and blanked the new bottom row in the new colour pair.
    EXPECT_EQ(display.span(23, 1, 2), "AB");
    EXPECT_EQ(display.attribute(23, 1), 0x07);
    EXPECT_EQ(display.attribute(23, 2), 0x0A);
    for (int c = 1; c <= 80; ++c) ASSERT_EQ(display.attribute(24, c), 0x0A);
    // The reserved row keeps the blanks of the first clearing.
    EXPECT_EQ(display.attribute(25, 1), 0x07);
}

TEST_F(ConsoleTest, TextGoesInAtTheCursorAndLeavesTheCursorBehindIt) {
    console.printText("Dos");
    console.printText(" => ");
    EXPECT_EQ(display.trimmedRow(1), "Dos =>");
    // Three bytes and four bytes put the cursor in column 8. The trailing space counts here
    // although trimmedRow leaves it out.
    EXPECT_EQ(console.column(), 8);
    EXPECT_EQ(display.cursorColumn(), 8);
    EXPECT_EQ(display.cursorRow(), 1);
}

TEST_F(ConsoleTest, ControlBytesAreStoredAsGlyphsAndDoNothing) {
    // Six bytes take six cells, hence column 7 below. A line feed, carriage return or backspace
    // that was obeyed would move the cursor elsewhere, and an obeyed 0x07 would show in the bell
    // count.
    console.printText(std::string("a\x07\x0A\x0D\x08z", 6));
    EXPECT_EQ(display.span(1, 1, 6), std::string("a\x07\x0A\x0D\x08z", 6));
    EXPECT_EQ(console.row(), 1);
    EXPECT_EQ(console.column(), 7);
    EXPECT_EQ(display.bells(), 0);
}

struct FitCase {
    const char* name;
    int column;    // where the text starts
    int length;
    int row;       // where its first byte lands
    int first;     // and in which column
    int cursorRow; // the cursor after it
    int cursorColumn;
};

void PrintTo(const FitCase& c, std::ostream* out) { *out << c.name; }

// A text stays on its row if column - 1 + length is at most the width; otherwise it moves to the
// next row as a whole. From column 69, 68 + 12 = 80 fits; from column 75, 74 + 12 = 86 does not.
class ConsoleFitRuleTest : public ConsoleTest, public ::testing::WithParamInterface<FitCase> {};

TEST_P(ConsoleFitRuleTest, ATextThatDoesNotFitTheRestOfTheRowStartsOnTheNextRow) {
    const FitCase& c = GetParam();
    console.setCursor(5, c.column);
    console.printText(repeated(c.length, 'x'));
    EXPECT_EQ(console.row(), c.cursorRow);
    EXPECT_EQ(console.column(), c.cursorColumn);
    if (c.length > 0) {
        EXPECT_EQ(display.character(c.row, c.first), 'x');
        // A blank to the left of the first byte shows that the text began in this column and not
        // earlier.
        if (c.first > 1) {
            EXPECT_EQ(display.character(c.row, c.first - 1), ' ');
        }
    }
    // A text that moved on must leave nothing behind on the row where the cursor stood.
    if (c.row == 6) {
        EXPECT_EQ(display.trimmedRow(5), "");
    }
}

// A text longer than the row cannot fit anywhere, so it wraps inside. From column 1 its 100 bytes
// put 80 on row 5 and 20 on row 6; from column 2 it first moves to row 6 and ends on row 7. An
// empty text makes no move even from column 81.
INSTANTIATE_TEST_SUITE_P(
    On80Columns, ConsoleFitRuleTest,
    ::testing::Values(FitCase{"TwelveFromColumn75GoToTheNextRow", 75, 12, 6, 1, 6, 13},
                      FitCase{"TwelveFromColumn69EndInColumn80", 69, 12, 5, 69, 5, 81},
                      FitCase{"SeventyFromColumn1FitTheRow", 1, 70, 5, 1, 5, 71},
                      FitCase{"OneInColumn80Fits", 80, 1, 5, 80, 5, 81},
                      FitCase{"TwoFromColumn80GoToTheNextRow", 80, 2, 6, 1, 6, 3},
                      FitCase{"OnePastTheRowEndGoesToTheNextRow", 81, 1, 6, 1, 6, 2},
                      FitCase{"LongerThanTheRowFromColumn1Wraps", 1, 100, 5, 1, 6, 21},
                      FitCase{"LongerThanTheRowFromColumn2StartsAfresh", 2, 100, 6, 1, 7, 21},
                      FitCase{"EmptyTextPastTheRowEndStays", 81, 0, 5, 81, 5, 81}),
    [](const auto& info) { return std::string(info.param.name); });

// Column 81 means that the row is full and the wrap still pending. The display has no such column,
// so its cursor is held at 80.
TEST_F(ConsoleTest, TextEndingInColumnWKeepsTheVisibleCursorInColumnW) {
    console.printText(repeated(80, 'x'));
    EXPECT_EQ(console.column(), 81);
    EXPECT_EQ(display.cursorRow(), 1);
    EXPECT_EQ(display.cursorColumn(), 80);
}

// The line end uses up the pending wrap. If the wrap and the line end each moved down, "next"
// would land on row 3 with an empty row above it.
TEST_F(ConsoleTest, TextEndingInColumnWThenPrintLineMakesNoEmptyRow) {
    console.printText(repeated(80, 'x'));
    console.printLine("");
    console.printText("next");
    EXPECT_EQ(display.trimmedRow(2), "next");
}

// Both ways of output, printText and putGlyph, must carry out a pending wrap before they store
// their glyph.
TEST_F(ConsoleTest, TextEndingInColumnWThenAGlyphGoesToColumn1OfTheNextRow) {
    console.printText(repeated(80, 'x'));
    console.printText("y");
    EXPECT_EQ(display.character(2, 1), 'y');
    console.setCursor(3, 1);
    console.printText(repeated(80, 'x'));
    console.putGlyph('z');
    EXPECT_EQ(display.character(4, 1), 'z');
    EXPECT_EQ(console.column(), 2);
}

TEST_F(ConsoleTest, PrintLineEndsTheRow) {
    console.printLine("\x83\xAE\xE2\xAE\xA2\xAE!"); // "Готово!" in CP866
    EXPECT_EQ(console.row(), 2);
    EXPECT_EQ(console.column(), 1);
    console.printLine("");
    EXPECT_EQ(console.row(), 3);
    EXPECT_EQ(display.trimmedRow(2), "");
}

// Ten columns by five rows leave a window of rows 1 to 4 above the reserved row 5, small enough
// for a few calls to make it scroll.
class SmallConsoleTest : public ConsoleTest {
protected:
    SmallConsoleTest() : ConsoleTest(10, 5) {}
};

TEST_F(SmallConsoleTest, ALineEndOnTheWindowsLastRowScrollsTheWindowOnly) {
    labelEveryWindowRow();
    // Marks the reserved row, so that a scroll which moved all five rows would carry the mark to
    // row 4 and fail the checks.
    console.writeCell(5, 1, 'R');
    console.setCursor(4, 3);
    console.printLine("");
    EXPECT_EQ(display.trimmedRow(1), "b");
    EXPECT_EQ(display.trimmedRow(2), "c");
    EXPECT_EQ(display.trimmedRow(3), "d");
    EXPECT_EQ(display.trimmedRow(4), "");
    EXPECT_EQ(display.trimmedRow(5), "R");
    EXPECT_EQ(console.row(), 4);
    EXPECT_EQ(console.column(), 1);
}

TEST_F(SmallConsoleTest, PrintingNeverReachesTheReservedRow) {
    // Each text fills a row exactly. The first four fill the window and each of the other eight
    // scrolls it once before it is stored. The last wrap stays pending, so row 4 still shows the
    // text instead of a blank row.
    for (int i = 0; i < 12; ++i) console.printText("0123456789");
    for (int c = 1; c <= 10; ++c) ASSERT_EQ(display.character(5, c), ' ');
    EXPECT_EQ(display.row(4), "0123456789");
    EXPECT_EQ(console.row(), 4);
}

TEST_F(SmallConsoleTest, ALineEndOnTheReservedRowScrollsFromTheWindowsLastRow) {
    labelEveryWindowRow();
    // setCursor may place the cursor on the reserved row. A line end there must not go below it:
    // the window scrolls and the cursor returns to row 4.
    console.setCursor(5, 4);
    console.lineEnd();
    EXPECT_EQ(display.trimmedRow(1), "b");
    EXPECT_EQ(display.trimmedRow(4), "");
    EXPECT_EQ(console.row(), 4);
    EXPECT_EQ(console.column(), 1);
}

TEST_F(SmallConsoleTest, LineFeedKeepsTheColumnAndCarriageReturnTheRow) {
    console.setCursor(2, 6);
    console.lineFeed();
    EXPECT_EQ(console.row(), 3);
    EXPECT_EQ(console.column(), 6);
    console.carriageReturn();
    EXPECT_EQ(console.row(), 3);
    EXPECT_EQ(console.column(), 1);
    // The second half repeats the line feed on the window's last row, where it has to scroll and
    // still keep the column.
    labelEveryWindowRow();
    console.setCursor(4, 7);
    console.lineFeed();
    EXPECT_EQ(display.trimmedRow(1), "b");
    EXPECT_EQ(console.row(), 4);
    EXPECT_EQ(console.column(), 7);
}

// A grey bar of 20 cells is drawn first, then recoloured one cell at a time. The checks inside the
// loop show that a step recolours its own cell, leaves the next one grey and moves the cursor on
// by one without leaving row 2.
TEST_F(ConsoleTest, TheProgressBarIsOverwrittenCellByCellOnItsOwnRow) {
    console.printLine("");
    console.setForeground(7);
    console.printText(repeated(20, halfBlock));
    EXPECT_EQ(console.row(), 2);
    EXPECT_EQ(console.column(), 21);
    console.setForeground(10);
    for (int c = 1; c <= 20; ++c) {
        console.moveToColumn(c);
        console.printText(std::string(1, halfBlock));
        ASSERT_EQ(display.attribute(2, c), 0x0A) << "cell " << c;
        if (c < 20) {
            ASSERT_EQ(display.attribute(2, c + 1), 0x07) << "cell " << c + 1;
        }
        ASSERT_EQ(console.row(), 2);
        ASSERT_EQ(console.column(), c + 1);
    }
    EXPECT_EQ(display.row(2), repeated(20, halfBlock) + repeated(60, ' '));
}

// Moving to a column drops the pending wrap: the cursor goes back to column 5 of the full row 1,
// not to row 2.
TEST_F(ConsoleTest, MoveToColumnLeavesThePlacePastTheRowEndAndChangesNoCell) {
    console.printText(repeated(80, 'x'));
    console.moveToColumn(5);
    EXPECT_EQ(console.row(), 1);
    EXPECT_EQ(console.column(), 5);
    EXPECT_EQ(display.cursorColumn(), 5);
    EXPECT_EQ(display.row(1), repeated(80, 'x'));
}

// writeCell takes the current colour, 14 giving 0x0E, and may write to the reserved row, but the
// place where text goes on does not change.
TEST_F(ConsoleTest, WriteCellLeavesTheCursorWhereItWas) {
    console.printText("ab");
    console.setForeground(14);
    console.writeCell(25, 9, '2');
    EXPECT_EQ(display.character(25, 9), '2');
    EXPECT_EQ(display.attribute(25, 9), 0x0E);
    EXPECT_EQ(console.row(), 1);
    EXPECT_EQ(console.column(), 3);
}

TEST_F(ConsoleTest, EveryChangeReachesTheDisplayAndFlushShowsItAtOnce) {
    const int before = display.refreshes();
    console.printText("a");
    console.moveToColumn(3);
    console.showCursor(CursorShape::Half);
    // One refresh for each of the three calls above, counted from the number taken at the start.
    // The immediate refresh that flush asks for is counted separately.
    EXPECT_EQ(display.refreshes(), before + 3);
    EXPECT_EQ(display.frame().cells, console.screen().cells);
    EXPECT_TRUE(display.cursorVisible());
    EXPECT_EQ(display.cursorShape(), CursorShape::Half);
    EXPECT_EQ(display.immediateRefreshes(), 0);
    console.hideCursor();
    EXPECT_FALSE(display.cursorVisible());
    console.flush();
    EXPECT_EQ(display.immediateRefreshes(), 1);
    console.bell();
    EXPECT_EQ(display.bells(), 1);
}

class RedirectedConsoleTest : public ConsoleTest {
protected:
    RedirectedConsoleTest() : ConsoleTest(80, 25, true) {}
};

// The empty printLine ends the line that "Source: " began, so one CR LF follows it. The console's
// own cursor stays at row 1, column 1, because redirected text does not move it.
TEST_F(RedirectedConsoleTest, TextsGoToStandardOutputWithCrLfAndNotToTheScreen) {
    console.setForeground(12);
    console.printLine("QTS-Decoder v2.0");
    console.printText("Source: ");
    console.printLine("");
    EXPECT_EQ(streams.output(), "QTS-Decoder v2.0\r\nSource: \r\n");
    for (int r = 1; r <= 25; ++r) ASSERT_EQ(display.trimmedRow(r), "");
    EXPECT_EQ(console.row(), 1);
    EXPECT_EQ(console.column(), 1);
}

// The stream counts bytes, not cells, so moveToColumn does not take the bar back to its start. The
// 20 bytes and the 200 single ones run on as 220: lines of 80, 80 and 60.
TEST_F(RedirectedConsoleTest, BarBytesAreBrokenIntoLinesByTheFitRule) {
    console.printLine("");
    console.printText(repeated(20, halfBlock));
    for (int i = 0; i < 200; ++i) {
        console.moveToColumn(20);
        console.printText(std::string(1, halfBlock));
    }
    EXPECT_EQ(streams.output(), "\r\n" + repeated(80, halfBlock) + "\r\n" + repeated(80, halfBlock) +
                                    "\r\n" + repeated(60, halfBlock));
}

// A full line of 80 followed by an empty printLine gives one CR LF. The 100 bytes then start at
// column 1 and stay in one piece, unlike on the screen, and "z" no longer fits behind them.
TEST_F(RedirectedConsoleTest, NoDeferredWrapAndNoTextIsBrokenInside) {
    console.printText(repeated(80, 'x'));
    console.printLine("");
    console.printText(repeated(100, 'y'));
    console.printText("z");
    EXPECT_EQ(streams.output(),
              repeated(80, 'x') + "\r\n" + repeated(100, 'y') + "\r\n" + "z");
}

TEST_F(RedirectedConsoleTest, TwelveBytesFromColumn75StartANewLine) {
    console.printText(repeated(74, '.'));
    console.printText(repeated(12, 'n'));
    console.printText(repeated(56, '.'));
    console.printText(repeated(12, 'm'));
    EXPECT_EQ(streams.output(), repeated(74, '.') + "\r\n" + repeated(12, 'n') +
                                    repeated(56, '.') + repeated(12, 'm'));
}

TEST_F(RedirectedConsoleTest, TheScreenOperationsStillActOnTheScreenAndWriteNothing) {
    console.setForeground(10);
    console.moveToColumn(7);
    EXPECT_EQ(console.column(), 7);
    console.clearScreen();
    EXPECT_EQ(display.attribute(25, 80), 0x0A);
    EXPECT_EQ(console.column(), 1);
    EXPECT_EQ(streams.output(), "");
    // Neither touches the output column: a text that fits from column 1 stays on the line.
    console.moveToColumn(70);
    console.printText(repeated(80, 'x'));
    EXPECT_EQ(streams.output(), repeated(80, 'x'));
}

// Holding the whole call as a function lets one test body serve methods with different arguments.
struct BadArgumentCase {
    const char* name;
    std::function<void(Console&)> call;
};

void PrintTo(const BadArgumentCase& c, std::ostream* out) { *out << c.name; }

class ConsoleBadArgumentTest : public ConsoleTest,
                               public ::testing::WithParamInterface<BadArgumentCase> {};

TEST_P(ConsoleBadArgumentTest, RaisesIllegalFunctionCall) {
    try {
        GetParam().call(console);
        // FAIL returns from the test body, so the check after the catch runs only once an error
        // was raised.
        FAIL() << "no error raised";
    } catch (const RunTimeError& e) {
        EXPECT_EQ(e.number(), err::IllegalFunctionCall);
    }
    // A refused tone must be refused before anything reaches the output.
    EXPECT_EQ(toneOutput.calls().size(), 0u);
}

// Most values lie just outside a limit. Column 81 is refused by moveToColumn and writeCell, but
// setCursor accepts it as the place behind a full row and refuses 82. NaN needs a case of its own
// because it compares as neither below nor above a limit.
INSTANTIATE_TEST_SUITE_P(
    OutOfRange, ConsoleBadArgumentTest,
    ::testing::Values(
        BadArgumentCase{"ColourBelow0", [](Console& c) { c.setForeground(-1); }},
        BadArgumentCase{"ColourAbove31", [](Console& c) { c.setForeground(32); }},
        BadArgumentCase{"Column0", [](Console& c) { c.moveToColumn(0); }},
        BadArgumentCase{"ColumnPastW", [](Console& c) { c.moveToColumn(81); }},
        BadArgumentCase{"FrequencyBelow37", [](Console& c) { c.playTone(36, 1); }},
        BadArgumentCase{"FrequencyAbove32767", [](Console& c) { c.playTone(32768, 1); }},
        BadArgumentCase{"NegativeDuration", [](Console& c) { c.playTone(1000, -0.001); }},
        BadArgumentCase{"Duration65536", [](Console& c) { c.playTone(1000, 65536); }},
        BadArgumentCase{"DurationNotANumber", [](Console& c) { c.playTone(1000, std::nan("")); }},
        BadArgumentCase{"CursorRowPastH", [](Console& c) { c.setCursor(26, 1); }},
        BadArgumentCase{"CursorColumnPastWPlus1", [](Console& c) { c.setCursor(1, 82); }},
        BadArgumentCase{"CellColumnPastW", [](Console& c) { c.writeCell(1, 81, 'x'); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleTest, AnErrorNamesTheCallersLine) {
    // The expected line is counted from this one, so the failing call has to stay exactly two
    // lines below it. A line put in between makes the test fail.
    const int line = __LINE__ + 2;
    try {
        console.moveToColumn(0);
        FAIL() << "no error raised";
    } catch (const RunTimeError& e) {
        EXPECT_EQ(e.where().line(), static_cast<unsigned>(line));
    }
}

TEST_F(ConsoleTest, TheBoundsThemselvesAreAccepted) {
    console.setForeground(0);
    console.setForeground(31);
    console.moveToColumn(1);
    console.moveToColumn(80);
    console.setCursor(25, 81);
    EXPECT_EQ(display.cursorColumn(), 80);
}

// The smallest console has one window row and the reserved row below it, so a width of 0 and a
// height of 1 become 1 and 2. With one column, 'a' fills the row and 'b' scrolls it away.
TEST(ConsoleSize, AScreenWithoutAWindowRowGetsOne) {
    MemoryDisplay display;
    MemoryStreams streams;
    RecordingToneOutput output;
    ToneQueue tones(output);
    Console console(display, streams, tones, 0, 1);
    EXPECT_EQ(console.width(), 1);
    EXPECT_EQ(console.height(), 2);
    console.printText("ab"); // the window of one row scrolls
    EXPECT_EQ(console.row(), 1);
    EXPECT_EQ(display.row(1), "b");
}

// The tone runs on the player thread.
class ConsoleToneThreads : public ConsoleTest {
protected:
    // Multiplies before it converts, so the cut to whole microseconds happens once for the whole
    // length and not once for each period.
    static std::chrono::microseconds lengthOf(int periods) {
        return std::chrono::duration_cast<std::chrono::microseconds>(ToneQueue::standardPeriod *
                                                                     periods);
    }
};

TEST_F(ConsoleToneThreads, OneTickAt1000HzIs33PeriodsWithDivisor1193) {
    console.playTone(1000, 1);
    // The first call only: the player stops a short tone on its own once it has sounded.
    const auto calls = toneOutput.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), RecordingToneOutput::started(1193, lengthOf(33)));
    EXPECT_NEAR(static_cast<double>(lengthOf(33).count()), 56642.0, 1.0);
}

struct ToneCase {
    const char* name;
    int frequency;
    double ticks;
    std::uint16_t divisor;
    int periods;
};

void PrintTo(const ToneCase& c, std::ostream* out) { *out << c.name; }

class ConsoleToneCaseThreads : public ConsoleToneThreads,
                               public ::testing::WithParamInterface<ToneCase> {};

// The calls are read right after playTone with no wait, so the start must be recorded by the time
// playTone returns.
TEST_P(ConsoleToneCaseThreads, TheDurationBecomesTimerPeriods) {
    console.playTone(GetParam().frequency, GetParam().ticks);
    const auto calls = toneOutput.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(),
              RecordingToneOutput::started(GetParam().divisor, lengthOf(GetParam().periods)));
}

// The divisor is the PC timer's clock, about 1193182 Hz, divided by the frequency and cut to a
// whole number: 440 Hz gives 2711.8, so 2711. A tick makes 33 periods, and half a tick 16, not 17.
// From 2000 ticks the 66000 periods are capped at 65535.
INSTANTIATE_TEST_SUITE_P(
    Rounding, ConsoleToneCaseThreads,
    ::testing::Values(ToneCase{"HalfATick", 1000, 0.5, 1193, 16},
                      ToneCase{"RoundsUp", 1000, 0.03, 1193, 1},
                      ToneCase{"TwoTicks", 440, 2, 2711, 66},
                      ToneCase{"LowestFrequency", 37, 1, 32248, 33},
                      ToneCase{"HighestFrequency", 32767, 1, 36, 33},
                      ToneCase{"CappedAt65535", 1000, 65535.9, 1193, 65535},
                      ToneCase{"CappedBeforeTheHalf", 1000, 2000, 1193, 65535}),
    [](const auto& info) { return std::string(info.param.name); });

// At 33 periods a tick, 0.02 ticks is 0.66 of a period and yields none, while the 0.03 of the case
// above, 0.99 of a period, yields one.
TEST_F(ConsoleToneThreads, ADurationRoundingTo0PeriodsMakesNoSound) {
    console.playTone(1000, 0.02);
    EXPECT_TRUE(tones.idle());
    EXPECT_TRUE(toneOutput.calls().empty());
}

TEST_F(ConsoleToneThreads, Duration0SilencesTheSoundingTone) {
    // 100 ticks are 3300 periods, more than five seconds, so the tone is still sounding when the
    // next call silences it and the stop recorded comes from that call.
    console.playTone(1000, 100);
    console.playTone(1000, 0);
    EXPECT_TRUE(tones.idle());
    EXPECT_EQ(toneOutput.calls(), (std::vector{RecordingToneOutput::started(1193, lengthOf(3300)),
                                               RecordingToneOutput::stopped()}));
}

// One tick lasts about 57 ms. Finding the queue still busy after the print shows that printText
// did not wait for the tone to end.
TEST_F(ConsoleToneThreads, PrintingGoesOnWhileTheToneSounds) {
    console.playTone(1000, 1);
    console.printText("shown at once");
    EXPECT_FALSE(tones.idle());
    EXPECT_EQ(display.trimmedRow(1), "shown at once");
}

// A smaller screen shows the rows down to the cursor's and the columns that fit; what it
// cannot show is kept, and the screen grown again shows it again where it stood.
TEST_F(ConsoleTest, AResizeLosesNothingAndAGrownScreenShowsItAgain) {
    labelEveryWindowRow(); // rows 1 to 24: 'a' to 'x'; the cursor after the 'x'
    console.setCursor(20, 1);
    console.printText("twenty characters...");
    EXPECT_EQ(console.followResize(), std::nullopt); // the display has no size of its own

    display.resizeTo(10, 12);
    // The result is the number of rows moved out of sight at the top: 20 - 9 = 11, the last window
    // row above the reserved row 12. Row 1 therefore shows the label of row 10, 'j'.
    EXPECT_EQ(console.followResize(), 9); // the cursor's row 20 is now row 11, the last
    EXPECT_EQ(console.width(), 10);
    EXPECT_EQ(console.height(), 12);
    EXPECT_EQ(display.trimmedRow(1), "j");
    EXPECT_EQ(display.trimmedRow(11), "twenty cha");
    EXPECT_EQ(display.trimmedRow(12), "");
    EXPECT_EQ(console.row(), 11);
    EXPECT_EQ(console.column(), 11); // past the new right edge: the deferred wrap
    EXPECT_EQ(console.followResize(), std::nullopt);

    display.resizeTo(80, 25);
    // A negative result means that rows came back: the nine hidden ones return and the cursor's
    // row 11 is row 20 again.
    EXPECT_EQ(console.followResize(), -9);
    for (int r = 1; r <= 24; ++r)
        EXPECT_EQ(display.trimmedRow(r),
                  r == 20 ? std::string("twenty characters...") : std::string(1, char('a' + r - 1)))
            << "row " << r;
    EXPECT_EQ(console.row(), 20);
}

// Printing on the smaller screen scrolls the rows above out of sight, not away; the row the
// scroll brings in is blank, as a scroll's is; printing follows the new width.
TEST_F(ConsoleTest, ScrollingOnASmallerScreenKeepsTheRowsItTakesUp) {
    labelEveryWindowRow();
    console.setCursor(20, 1);
    console.printText("twenty characters...");
    display.resizeTo(10, 12);
    EXPECT_EQ(console.followResize(), 9);
    // Ten rows are now hidden above, so the blank row 11 that the cursor stands on is row 21 of
    // the full screen. That is why the text printed after the growth appears there.
    console.printLine(""); // on the last row of the small window: a scroll
    EXPECT_EQ(display.trimmedRow(1), "k");
    EXPECT_EQ(display.trimmedRow(10), "twenty cha");

    display.resizeTo(40, 25);
    console.printText(repeated(30, 'w')); // from column 1: follows the resize, fits unbroken
    EXPECT_EQ(console.width(), 40);
    for (int r = 1; r <= 19; ++r)
        EXPECT_EQ(display.trimmedRow(r), std::string(1, char('a' + r - 1))) << "row " << r;
    EXPECT_EQ(display.trimmedRow(20), "twenty characters...");
    EXPECT_EQ(display.trimmedRow(21), repeated(30, 'w')); // where 'u' was: the scroll blanked it
    EXPECT_EQ(display.trimmedRow(22), "v");
    EXPECT_EQ(display.trimmedRow(24), "x");
    EXPECT_EQ(console.row(), 21);
}

// Blanking to the end of the window blanks what is kept right of and below it too, so that
// a grown screen shows no stale text after what the program drew again.
TEST_F(ConsoleTest, BlankingToTheEndBlanksWhatTheScreenKeepsThere) {
    labelEveryWindowRow();
    console.setCursor(3, 1);
    console.printText("a long row of text");
    // The window still has four rows, so the cursor's row 3 stays where it is and keeps its number
    // for the blanking below. Only six of the text's 18 characters remain visible, and the labels
    // further down are hidden.
    display.resizeTo(6, 5);
    console.followResize();
    console.blankToEndOfWindow(3, 1);
    display.resizeTo(80, 25);
    console.followResize();
    EXPECT_EQ(display.trimmedRow(2), "b");
    for (int r = 3; r <= 24; ++r) EXPECT_EQ(display.trimmedRow(r), "") << "row " << r;
}

} // namespace
} // namespace qts
