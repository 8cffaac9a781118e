/*
 * Runs the whole program in process against the in-memory display, keyboard and streams, and
 * supplies the checks its tests share. A test scripts keys, calls run, then compares files or the
 * last frame. The screen checks build on showsAt, which compares text and colour at one place; the
 * larger ones add up such pieces and require the rest of the row to be blank, so leftovers fail
 * too.
 */
#include "support/ProgramRig.h"

#include "codepages/ModeTranslation.h"
#include "support/PcKeys.h"

#include <algorithm>
#include <chrono>
#include <memory>

namespace qts::test {

namespace {

constexpr std::uint8_t barGlyph = 0xDD;
constexpr std::uint8_t grey = 0x07;
constexpr std::uint8_t lightGreen = 0x0A;

// Whether the row holds only blanks from `column` to its end.
bool blankFrom(const MemoryDisplay& display, int row, int column) {
    // Columns count from 1: in a row 80 wide, column 71 leaves 80 - 71 + 1 = 10 cells to be blank.
    const int width = display.frame().width;
    return display.span(row, column, width) ==
           std::string(static_cast<std::size_t>(width - column + 1), ' ');
}

} // namespace

ProgramRig::ProgramRig(bool inputRedirected, bool outputRedirected)
    : streams(inputRedirected, outputRedirected) {}

int ProgramRig::run() {
    ProgramPlatform platform{display, keyboard, streams, tone, takenOver_,
                             columns, height,   std::chrono::milliseconds(0)};
    return runProgram(platform);
}

std::string ProgramRig::typed(std::string_view cp866Name) const {
    return folder.path().string() + "/" + std::string(cp866Name);
}

void ProgramRig::typeName(std::string_view typedName) {
    keyboard.type(typedName).press(keys::Enter);
}

void ProgramRig::atMenuWait(std::function<void(MemoryKeyboard&)> action) {
    // Shared, because the callback is stored as a std::function, whose copies must all see the
    // same flag.
    auto done = std::make_shared<bool>(false);
    keyboard.onWait([action = std::move(action), done](MemoryKeyboard& k, int) {
        // The callback runs before a wait plays its entry, so an empty script here means every
        // scripted key has been played and the program wants more. This takes the keyboard's
        // single onWait place, replacing a callback set earlier.
        if (*done || k.scriptLeft() != 0) return;
        *done = true;
        action(k);
    });
}

testing::AssertionResult holdsBytes(const std::string& path, const std::string& expected) {
    const std::optional<std::string> actual = tryReadFile(path);
    if (!actual) return testing::AssertionFailure() << path << " cannot be read";
    // Only the common length is compared, which keeps mismatch inside both strings. A differing
    // byte is reported before a differing length: "abc" against "abd" gives byte 3 is 99, not 100.
    const std::size_t common = std::min(actual->size(), expected.size());
    const auto differ = std::mismatch(actual->begin(), actual->begin() + common, expected.begin());
    const auto at = static_cast<std::size_t>(differ.first - actual->begin());
    if (at < common)
        return testing::AssertionFailure()
               << "byte " << at + 1 << " is " << int{static_cast<std::uint8_t>((*actual)[at])}
               << ", not " << int{static_cast<std::uint8_t>(expected[at])};
    if (actual->size() != expected.size())
        return testing::AssertionFailure()
               << actual->size() << " bytes, not " << expected.size();
    return testing::AssertionSuccess();
}

std::string sampleBytes(std::size_t size) {
    std::string bytes(size, '\0');
    // 167 is odd, so 256 bytes in a row take every value once.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 167 + 29) % 256);
    return bytes;
}

std::string convertedBytes(std::string source, int mode, std::size_t from) {
    auto* bytes = reinterpret_cast<std::uint8_t*>(source.data());
    // `from` counts from 1: with 10 bytes and `from` 3, the 8 bytes from index 2 on are translated
    // and the first two stay. A `from` of 0 wraps to a huge offset and, like one past the end,
    // changes nothing.
    if (from - 1 < source.size())
        translateBlock(static_cast<ConversionMode>(mode), std::span(bytes + from - 1, source.size() - (from - 1)));
    return source;
}

std::string barCells(const MemoryDisplay& display, int row) {
    std::string cells;
    for (int c = 1; c <= std::min(20, display.frame().width); ++c) {
        const bool isBar = display.character(row, c) == barGlyph;
        const std::uint8_t a = display.attribute(row, c);
        // One mark per cell: 5 light green bars and 15 grey ones read as "#####" and then 15 dots.
        // Another glyph or colour gives '?', so it cannot pass for either part.
        cells += !isBar ? '?' : a == lightGreen ? '#' : a == grey ? '.' : '?';
    }
    return cells;
}

testing::AssertionResult showsAt(const MemoryDisplay& display, int row, int column,
                                 std::string_view text, std::uint8_t attribute) {
    // The last column is inclusive: 4 characters at column 1 span columns 1 to 4.
    const std::string shown =
        display.span(row, column, column + static_cast<int>(text.size()) - 1);
    if (shown != text)
        return testing::AssertionFailure()
               << "row " << row << " column " << column << " shows \"" << shown << "\"";
    // Reached only when the text matches, so an attribute failure means right characters in the
    // wrong colour.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int c = column + static_cast<int>(i);
        if (display.attribute(row, c) != attribute)
            return testing::AssertionFailure()
                   << "row " << row << " column " << c << " has attribute "
                   << int{display.attribute(row, c)} << ", not " << int{attribute};
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult showsPromptsAt(const MemoryDisplay& display, int row,
                                        std::string_view source, std::string_view target) {
    const std::string_view prompts[2] = {sourcePrompt, targetPrompt};
    const std::string_view names[2] = {source, target};
    for (int i = 0; i < 2; ++i) {
        const int r = row + i;
        // The name follows its prompt directly: after a prompt of 20 characters it starts in
        // column 21.
        const int nameColumn = static_cast<int>(prompts[i].size()) + 1;
        if (auto shown = showsAt(display, r, 1, prompts[i], 0x0F); !shown) return shown;
        if (auto shown = showsAt(display, r, nameColumn, names[i], 0x0B); !shown) return shown;
        // Catches the tail of a longer name left behind on the row.
        if (!blankFrom(display, r, nameColumn + static_cast<int>(names[i].size())))
            return testing::AssertionFailure()
                   << "row " << r << " holds more: \"" << display.trimmedRow(r) << "\"";
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult showsMenuAt(const MemoryDisplay& display, int row) {
    struct MenuText {
        std::string_view text;
        std::uint8_t attribute;
    };
    const MenuText texts[] = {{"F1: ", 0x0A},  {"Dos => Win  ", 0x0F},   {" F2: ", 0x0A},
                          {"Win => Dos  ", 0x0F}, {" F3: ", 0x0A}, {"Dos => Koi-8  ", 0x0F},
                          {" F4: ", 0x0A}, {"Koi-8 => Dos ", 0x0F}};
    int column = 1;
    for (const MenuText& part : texts) {
        if (auto shown = showsAt(display, row, column, part.text, part.attribute); !shown)
            return shown;
        column += static_cast<int>(part.text.size());
    }
    // Checks the table above, not the display: 4 + 12 + 5 + 12 + 5 + 14 + 5 + 13 = 70, so the next
    // free column is 71.
    if (column != 71) return testing::AssertionFailure() << "the menu is not 70 columns wide";
    if (!blankFrom(display, row, 71))
        return testing::AssertionFailure() << "the menu row holds more after column 70";
    return testing::AssertionSuccess();
}

testing::AssertionResult showsStartScreen(const MemoryDisplay& display, std::string_view source,
                                          std::string_view target) {
    if (auto shown = showsAt(display, 1, 1, banner, 0x0C); !shown) return shown;
    // showsAt looks no further than the banner's own length; this rejects anything after it.
    if (display.trimmedRow(1) != banner) return testing::AssertionFailure() << "row 1 holds more";
    if (auto shown = showsPromptsAt(display, 2, source, target); !shown) return shown;
    return showsMenuAt(display, menuRow);
}

int rowStartingWith(const MemoryDisplay& display, std::string_view prefix) {
    for (int r = 1; r <= display.frame().height; ++r)
        if (display.row(r).starts_with(prefix)) return r;
    // Rows count from 1, so 0 can stand for no match; with several matches the topmost wins.
    return 0;
}

} // namespace qts::test
