#include "PtyHarness.h"
#include "ScreenDemo.h"

#include <gtest/gtest.h>

#include <array>
#include <source_location>
#include <string>

namespace qts::test {
namespace {

// The fixture's sample as its glyphs must show: the CP866 bytes below 20h and 7Fh as the
// PC's symbols, not as the control codes they are.
const std::string sampleGlyphs = "Привет ЁёЖжЯя ╔═╗║╚╝│─┼ ▌▌▌░▒▓█ °№■ ☺☻♥•◙♪←⌂";

struct ColourRow {
    int pc;   // the colour number the program sets
    int ansi; // the palette entry the terminal must show it in
};

// PC colour order puts blue before red, ANSI red before blue; 8 to 15 are the bright set.
constexpr std::array<ColourRow, 6> colourRows = {
    {{7, 7}, {10, 10}, {11, 14}, {12, 9}, {14, 11}, {15, 15}}};

std::string sampleRow(int pc) {
    return std::string(pc < 10 ? "0" : "").append(std::to_string(pc)).append(": ").append(sampleGlyphs);
}

// The glyph count of a UTF-8 text.
int glyphCount(const std::string& utf8) {
    int count = 0;
    for (unsigned char c : utf8) count += (c & 0xC0) != 0x80;
    return count;
}

// The first `columns` glyphs of a UTF-8 text.
std::string leftPart(const std::string& utf8, int columns) {
    std::size_t end = 0;
    for (int seen = 0; end < utf8.size(); ++end) {
        if ((static_cast<unsigned char>(utf8[end]) & 0xC0) != 0x80 && seen++ == columns) break;
    }
    return utf8.substr(0, end);
}

// The sample rows as far as the terminal shows them.
// The renderer hides the cursor while it draws cells and shows it last: once it is visible
// where the model has it, the frame has come whole.
void waitForFrame(PtySession& s, int row, int column,
                  std::source_location where = std::source_location::current()) {
    s.waitUntil(
        [&] {
            const CursorState cursor = s.cursor();
            return cursor.visible && cursor.row == row && cursor.column == column;
        },
        "the cursor shown at row " + std::to_string(row) + ", column " + std::to_string(column),
        {}, where);
}

void expectSampleShown(PtySession& s) {
    for (std::size_t i = 0; i < colourRows.size() && static_cast<int>(i) < s.rows(); ++i) {
        const int row = static_cast<int>(i) + 1;
        SCOPED_TRACE("colour " + std::to_string(colourRows[i].pc));
        const std::string text = leftPart(sampleRow(colourRows[i].pc), s.columns());
        EXPECT_EQ(s.row(row), text);
        for (int column = 1; column <= glyphCount(text); ++column) {
            const ScreenCell cell = s.cell(row, column);
            ASSERT_EQ(cell.fg, ScreenColour::palette(colourRows[i].ansi)) << "column " << column;
            ASSERT_EQ(cell.bg, ScreenColour::palette(0)) << "column " << column;
            ASSERT_FALSE(cell.blink) << "column " << column;
        }
    }
}

TEST(ScreenOutput, ShowsTheSampleInEveryColourWithTheCursorOfEachWait) {
    PtySession s(screenDemo("sample"));
    waitForFrame(s, 7, 3);
    expectSampleShown(s);
    EXPECT_EQ(s.row(7), ">");
    EXPECT_EQ(s.cell(7, 1).fg, ScreenColour::palette(7));
    EXPECT_EQ(s.cursor().shape, CursorShape::Underline);

    s.unichar(U'x');
    s.waitUntil([&] { return s.cursor().shape == CursorShape::Block; }, "the half cursor");
    EXPECT_TRUE(s.cursor().visible);
    s.unichar(U'x');
    s.waitUntil([&] { return !s.cursor().visible; }, "the cursor hidden");
    EXPECT_EQ(s.cursor().row, 7);
    EXPECT_EQ(s.cursor().column, 3);
    EXPECT_EQ(s.bells(), 0);

    // At the end the screen keeps what was shown and the shell goes on below it.
    s.unichar(U'x');
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(0));
    expectSampleShown(s);
    EXPECT_EQ(s.row(8), "bye");
    EXPECT_FALSE(s.alternateScreen());
    const CursorState cursor = s.cursor();
    EXPECT_TRUE(cursor.visible);
    EXPECT_EQ(cursor.row, 9);
    EXPECT_EQ(cursor.column, 1);
    EXPECT_EQ(s.terminalModes(), s.initialTerminalModes());
}

TEST(ScreenOutput, RepaintsFromTheModelAfterAResize) {
    PtySession s(screenDemo("sample"));
    waitForFrame(s, 7, 3);
    // Smaller than the model: the part that fits, the cursor kept inside.
    s.resize(5, 30);
    s.waitForRow(5, leftPart(sampleRow(14), 30));
    waitForFrame(s, 5, 3);
    expectSampleShown(s);
    // Back to the model's size: what the smaller terminal lost comes back.
    s.resize(25, 80);
    s.waitForRow(7, ">");
    waitForFrame(s, 7, 3);
    expectSampleShown(s);
}

struct ScreenSize {
    int rows;
    int columns;
};

std::string sizeName(const ::testing::TestParamInfo<ScreenSize>& info) {
    return std::to_string(info.param.columns) + "x" + std::to_string(info.param.rows);
}

class ScreenOutputSize : public ::testing::TestWithParam<ScreenSize> {};

TEST_P(ScreenOutputSize, GlyphAfterATextEndingInColumnWGoesToTheNextRow) {
    const auto [rows, columns] = GetParam();
    PtySession s(screenDemo("wrap", rows, columns));
    waitForFrame(s, 3, 4);
    EXPECT_EQ(s.row(3), "end");
    EXPECT_EQ(s.row(1), std::string(columns - 5, '-') + "12345");
    // The row filled to column W is ended by what follows, without an empty row between.
    EXPECT_EQ(s.row(2), "Ж" + std::string(columns - 1, '='));
    EXPECT_EQ(s.row(4), "");
}

TEST_P(ScreenOutputSize, LineEndOnTheWindowsLastRowScrollsTheWindowOnly) {
    const auto [rows, columns] = GetParam();
    PtySession s(screenDemo("scroll", rows, columns));
    const int h = rows;
    waitForFrame(s, h - 1, 1);
    for (int row = 1; row <= h - 2; ++row) EXPECT_EQ(s.row(row), "line " + std::to_string(row + 1));
    EXPECT_EQ(s.cell(h - 2, 1).fg, ScreenColour::palette(10));
    EXPECT_EQ(s.cell(h - 3, 1).fg, ScreenColour::palette(7));
    // The new bottom row of the window is blank in the colour then current; row H stays blank.
    EXPECT_EQ(s.row(h - 1), "");
    EXPECT_EQ(s.cell(h - 1, 1).fg, ScreenColour::palette(10));
    EXPECT_EQ(s.cell(h - 1, columns).fg, ScreenColour::palette(10));
    EXPECT_EQ(s.row(h), "");
    EXPECT_EQ(s.cell(h, 1).fg, ScreenColour::palette(7));
}

INSTANTIATE_TEST_SUITE_P(ScreenSizes, ScreenOutputSize,
                         ::testing::Values(ScreenSize{25, 80}, ScreenSize{8, 40}), sizeName);

} // namespace
} // namespace qts::test
