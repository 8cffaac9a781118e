/*
 * Drives the built decoder through window size changes and checks that text cut off or moved in a
 * small window comes back whole in a larger one. Each test answers the two file prompts, and two
 * of them resize on the way, at the menu or in the middle of a name. They then press a function
 * key and wait for the exit, which shows the program still works after the redrawing. Waits on a
 * row's final content let a repaint finish before neighbouring rows are compared.
 */
#include "PtyHarness.h"
#include "support/FileBytes.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>

namespace qts::test {
namespace {

using namespace std::chrono_literals;

// 69 columns wide, with entries of 14, 14, 16 and 16 and gaps of 3. In 40 columns two entries fit
// a row (31, then 35); in 30 columns even the first two do not, so each stands alone.
constexpr std::string_view menuRow =
    "F1: Dos => Win   F2: Win => Dos   F3: Dos => Koi-8   F4: Koi-8 => Dos";
const std::string sourceRow = "Открыть исходный файл: letter.txt";
const std::string targetRow = "Сохранить текст в файл: out.txt";

// "Ая" in CP866, and in Windows-1251.
constexpr std::string_view source = "\x80\xef text";
constexpr std::string_view converted = "\xc0\xff text";

// Member order matters: the folder and the source file must exist before the session starts the
// program in that folder. Destruction runs the other way, so the program is stopped before the
// folder goes.
struct Program {
    explicit Program(int rows = 25, int columns = 80)
        : session({.program = decoderProgram(), .workingDirectory = folder.path().string(),
                   .rows = rows, .columns = columns, .timeout = 30s}) {}
    TemporaryFolder folder;
    // The temporary stream is closed at the end of this initialiser, so the file's bytes are
    // written out before the session below starts.
    bool written = static_cast<bool>(std::ofstream(folder / "letter.txt", std::ios::binary)
                                     << source);
    PtySession session;
};

// Key names light green, labels bright white, on every row the menu takes.
void expectMenuColours(PtySession& s, int firstRow, int rows) {
    for (int r = firstRow; r < firstRow + rows; ++r) {
        const std::string text = s.row(r);
        for (int c = 1; c <= s.columns(); ++c) {
            const ScreenCell cell = s.cell(r, c);
            if (cell.glyph == U' ') continue;
            // A cell belongs to a key name if it is F, a digit 1 to 4 right after an F, or a colon
            // two columns after one. The looks to the left stay on the screen as long as the row
            // begins with an F entry.
            const bool keyName = cell.glyph == U'F' || ((cell.glyph >= U'1' && cell.glyph <= U'4') &&
                                                         s.cell(r, c - 1).glyph == U'F') ||
                                 (cell.glyph == U':' && s.cell(r, c - 2).glyph == U'F');
            EXPECT_EQ(cell.fg, ScreenColour::palette(keyName ? 10 : 15))
                << "row " << r << " column " << c << "\n" << s.dump();
        }
    }
}

TEST(ResizeKeepsText, AtTheMenuAWindowGrownAgainShowsEverythingTheProgramWrote) {
    Program p;
    PtySession& s = p.session;
    s.waitForTextOnRow(2, "Открыть исходный файл:");
    s.typeLine("letter.txt");
    s.waitForTextOnRow(3, "Сохранить текст в файл:");
    s.typeLine("out.txt");
    s.waitForRow(4, menuRow);

    s.resize(8, 30);
    // Each entry on a row of its own, whole; the window scrolled the banner up out of sight.
    s.waitForRow(6, "F4: Koi-8 => Dos");
    // The prompt and its space take 23 columns, which leaves 7 of 30 for the name: "letter.". The
    // lost "txt" must return when the window grows.
    EXPECT_EQ(s.row(1), "Открыть исходный файл: letter.");
    EXPECT_EQ(s.row(2), "Сохранить текст в файл: out.tx");
    EXPECT_EQ(s.row(3), "F1: Dos => Win");
    EXPECT_EQ(s.row(4), "F2: Win => Dos");
    EXPECT_EQ(s.row(5), "F3: Dos => Koi-8");
    expectMenuColours(s, 3, 4);

    s.resize(30, 120);
    s.waitForRow(4, menuRow);
    EXPECT_EQ(s.row(1), "QTS-Decoder v2.0");
    EXPECT_EQ(s.row(2), sourceRow);
    EXPECT_EQ(s.row(3), targetRow);
    // Nothing of the one-entry-per-row layout may be left below the single menu row.
    for (int r = 5; r <= 30; ++r) EXPECT_EQ(s.row(r), "") << "row " << r << "\n" << s.dump();
    expectMenuColours(s, 4, 1);

    s.functionKey(1);
    s.waitForTextOnRow(8, "Готово!");
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(0));
    // Read only after the exit, when the program has finished writing.
    EXPECT_EQ(readFile(p.folder / "out.txt"), converted);
}

TEST(ResizeKeepsText, AtAPromptAWindowGrownAgainShowsThePromptAndTypingGoesOnAfterIt) {
    Program p;
    PtySession& s = p.session;
    s.waitForTextOnRow(2, "Открыть исходный файл:");
    s.typeText("lett");
    s.waitForRow(2, "Открыть исходный файл: lett");

    s.resize(6, 15);
    // The prompt's row shows what fits; the entry goes on at the start of the next row.
    s.waitForRow(3, "lett");
    s.typeText("er");
    s.waitForRow(3, "letter");
    EXPECT_EQ(s.cursor().row, 3);
    // Six letters typed from column 1 leave the cursor in column 7.
    EXPECT_EQ(s.cursor().column, 7);

    s.resize(30, 100);
    s.waitForRow(2, "Открыть исходный файл: letter");
    EXPECT_EQ(s.row(1), "QTS-Decoder v2.0");
    EXPECT_EQ(s.row(3), "");
    // The row's text may arrive before the cursor is shown again, so its visibility is awaited
    // separately.
    s.waitUntil([&] { return s.cursor().visible; }, "the cursor shown");
    EXPECT_EQ(s.cursor().row, 2);
    // 22 columns of prompt, a space and six letters make 29, so typing goes on in column 30.
    EXPECT_EQ(s.cursor().column, 30);
    s.typeText(".txt");
    s.waitForRow(2, sourceRow);
    // An empty line is Enter alone; it submits the name typed in three pieces across both resizes.
    s.typeLine("");
    s.waitForTextOnRow(3, "Сохранить текст в файл:");
    s.typeLine("out.txt");
    s.waitForRow(4, menuRow);
    s.functionKey(1);
    s.waitForTextOnRow(8, "Готово!");
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(0));
    EXPECT_EQ(readFile(p.folder / "out.txt"), converted);
}

// A screen too narrow for the menu's row from the start: the entries go whole onto rows.
TEST(ResizeKeepsText, OnANarrowScreenTheMenuPartsNoEntry) {
    Program p(25, 40);
    PtySession& s = p.session;
    s.waitForTextOnRow(2, "Открыть исходный файл:");
    s.typeLine("letter.txt");
    s.waitForTextOnRow(3, "Сохранить текст в файл:");
    s.typeLine("out.txt");
    s.waitForRow(5, "F3: Dos => Koi-8   F4: Koi-8 => Dos");
    EXPECT_EQ(s.row(4), "F1: Dos => Win   F2: Win => Dos");
    expectMenuColours(s, 4, 2);
    s.functionKey(3);
    // One row lower than in the wide window, as the menu takes two rows here.
    s.waitForTextOnRow(9, "Готово!");
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(0));
}

} // namespace
} // namespace qts::test
