#include "dialogue/Dialogue.h"

#include "codepages/ConversionMode.h"
#include "codepages/Cp866Text.h"
#include "errors/ErrorMessages.h"
#include "errors/RunTimeError.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace qts {

namespace {


// The source is read for its length's worth: only a regular file has one that says what it
// holds. A source that does not exist is a typing mistake, not a new empty file. No other
// conversion may write it while it is read.
constexpr OpenRules sourceRules{
    .whenMissing = WhenMissing::Fail, .regularFileOnly = true, .lockAgainstWriters = true};
// The target is written, and no other conversion may write it meanwhile. In place it is
// written beside itself and replaced when whole, so a run that stops leaves it as it was.
constexpr OpenRules targetRules{.whenMissing = WhenMissing::Create,
                                .forWriting = true,
                                .lockWhileOpen = true,
                                .writeBesideWhenShared = true};

constexpr Cp866Text sourcePrompt{"Открыть исходный файл: "};
constexpr Cp866Text targetPrompt{"Сохранить текст в файл: "};
constexpr Cp866Text badPath{"Неправильно указан путь!"};

struct MenuText {
    PcColour colour;
    std::string_view text;
};
// Key names in light green, labels in white: 70 columns, three blanks between a label and
// the next key name.
constexpr std::array<MenuText, 8> menu{{
    {PcColour::LightGreen, "F1: "}, {PcColour::BrightWhite, "Dos => Win  "},
    {PcColour::LightGreen, " F2: "}, {PcColour::BrightWhite, "Win => Dos  "},
    {PcColour::LightGreen, " F3: "}, {PcColour::BrightWhite, "Dos => Koi-8  "},
    {PcColour::LightGreen, " F4: "}, {PcColour::BrightWhite, "Koi-8 => Dos "},
}};

// The menu as printed on a screen `width` columns wide: its eight texts, the last with a line
// end, as long as they fit one row. A narrower screen takes the entries (a key name and its
// label) whole onto the next row rather than part them: each row but the last ends with
// the label that ends it, without its blanks, and a line end.
struct MenuPiece {
    PcColour colour;
    std::string_view text;
    bool lineEnd;
};

std::vector<MenuPiece> menuLayout(int width) {
    constexpr auto trimmed = [](std::string_view text) {
        return text.substr(0, text.find_last_not_of(' ') + 1);
    };
    constexpr auto key = [](std::size_t entry) {
        const std::string_view text = menu[2 * entry].text;
        return text.substr(text.find_first_not_of(' '));
    };
    constexpr auto label = [trimmed](std::size_t entry) { return trimmed(menu[2 * entry + 1].text); };
    constexpr std::size_t entries = menu.size() / 2;
    constexpr int separator = 3; // the blanks between a label and the next key name
    int fullLength = 0;
    for (const MenuText& piece : menu) fullLength += static_cast<int>(piece.text.size());
    // Where each entry starts a row of its own.
    std::array<bool, entries> startsRow{};
    int column = 1;
    for (std::size_t e = 0; e < entries; ++e) {
        const int length = static_cast<int>(key(e).size() + label(e).size());
        if (e > 0 && column + separator + length - 1 > width) {
            startsRow[e] = true;
            column = 1;
        } else if (e > 0) {
            column += separator;
        }
        column += length;
    }
    std::vector<MenuPiece> pieces;
    for (std::size_t e = 0; e < entries; ++e) {
        const bool endsRow = e + 1 == entries || startsRow[e + 1];
        const MenuText& keyText = menu[2 * e];
        const MenuText& labelText = menu[2 * e + 1];
        // The menu's row whole, its last blank too: the eight texts as they are.
        const bool oneRow = e + 1 == entries && width >= fullLength;
        pieces.push_back({keyText.colour, startsRow[e] ? key(e) : keyText.text, false});
        pieces.push_back({labelText.colour,
                          endsRow && !oneRow ? label(e) : labelText.text, endsRow});
    }
    return pieces;
}

// The rows the menu takes on a screen `width` columns wide, as printing breaks it.
int menuRows(int width) {
    int rows = 1;
    int column = 1;
    const std::vector<MenuPiece> pieces = menuLayout(width);
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        const int length = static_cast<int>(pieces[p].text.size());
        if (column > 1 && length > width - column + 1) {
            ++rows;
            column = 1;
        }
        for (int i = 0; i < length; ++i) {
            if (column > width) {
                ++rows;
                column = 1;
            }
            ++column;
        }
        if (pieces[p].lineEnd && p + 1 < pieces.size()) {
            ++rows;
            column = 1;
        }
    }
    return rows;
}

} // namespace

Dialogue::Dialogue(Services services, ConversionState& state) : s_(services), state_(state) {}

void Dialogue::runDialogue() {
    s_.events.initKeyEvents();
    for (int key = 1; key <= 6; ++key) {
        s_.events.checkEvents();
        s_.events.armKey(key);
    }
    s_.events.checkEvents();
    s_.console.clearScreen();
    s_.events.checkEvents();
    s_.console.setForeground(PcColour::LightRed);
    s_.console.printLine("QTS-Decoder v2.0");
    s_.events.checkEvents();
    askNamesAndOpen();
    // From the menu on, Ctrl-C is the break, as it is in line entry.
    s_.events.armBreak(s_.reportBreak);
    s_.events.checkEvents();
    showMenu();
    s_.events.checkEvents();
    state_.sourceSize = s_.channels.channelLength(sourceChannel);
    idleLoop();
}

void Dialogue::askNamesAndOpen() {
    for (;;) {
        s_.console.setForeground(PcColour::BrightWhite);
        s_.console.printText(sourcePrompt);
        s_.console.setForeground(PcColour::LightCyan);
        sourceName_ = s_.lineEntry.readLine();
        s_.events.checkEvents();
        s_.console.setForeground(PcColour::BrightWhite);
        s_.console.printText(targetPrompt);
        s_.console.setForeground(PcColour::LightCyan);
        targetName_ = s_.lineEntry.readLine();
        s_.events.checkEvents();
        if (openBoth()) return;
        // At the terminal a wrong name is typed again.
        s_.channels.closeChannels({sourceChannel, targetChannel});
        s_.console.playTone(1000, 1);
        s_.console.setForeground(PcColour::Yellow);
        s_.console.printLine(badPath);
        s_.events.checkEvents();
    }
}

bool Dialogue::openBoth() {
    try {
        s_.channels.openBinary(sourceChannel, sourceName_, sourceRules);
        s_.events.checkEvents();
        s_.channels.openBinary(targetChannel, targetName_, targetRules);
        return true;
    } catch (const RunTimeError&) {
        // Nobody can retype a name that comes from redirected input: the report ends it.
        if (s_.streams.inputRedirected()) throw;
        return false;
    }
}

void Dialogue::showMenu() {
    menuWidth_ = s_.console.width();
    // Redirected, the menu is a stream of its eight texts, not a screen's rows.
    if (s_.console.outputRedirected()) {
        for (std::size_t i = 0; i < menu.size(); ++i) {
            s_.console.setForeground(menu[i].colour);
            if (i + 1 == menu.size()) s_.console.printLine(menu[i].text);
            else s_.console.printText(menu[i].text);
        }
        return;
    }
    for (const MenuPiece& piece : menuLayout(menuWidth_)) {
        s_.console.setForeground(piece.colour);
        if (piece.lineEnd) s_.console.printLine(piece.text);
        else s_.console.printText(piece.text);
    }
}

void Dialogue::showMenuAgain() {
    Console& console = s_.console;
    // The menu went to standard output, and is not on the screen.
    if (console.outputRedirected()) return;
    // The cursor is on the row after the menu, and the resize moved it with the menu.
    const int top = std::max(1, console.row() - menuRows(menuWidth_));
    console.blankToEndOfWindow(top, 1);
    console.setCursor(top, 1);
    showMenu();
}

void Dialogue::idleLoop() {
    for (;;) {
        for (int key = 1; key <= conversionModeCount; ++key) {
            s_.events.checkEvents();
            s_.events.bindKey(key, [this, key] { onModeKey(key); });
        }
        s_.events.checkEvents();
        // A pass that found nothing: show the menu, then sleep until the hook takes a
        // function key.
        s_.console.flush();
        if (!s_.keyboard.waitForStrike()) throw RunTimeError(err::DeviceUnavailable);
        if (s_.console.followResize()) showMenuAgain();
    }
}

void Dialogue::onModeKey(int n) {
    s_.events.checkEvents();
    s_.events.checkEvents();
    state_.mode = conversionModeForKey(n);
    s_.events.checkEvents();
    s_.run.runConversion();
}

} // namespace qts
