#include "dialogue/Dialogue.h"

#include "codepages/Cp866Text.h"
#include "errors/ErrorMessages.h"
#include "errors/RunTimeError.h"

#include <array>
#include <string_view>

namespace qts {

namespace {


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
        // A source that does not exist is a typing mistake, not a new empty file.
        s_.channels.openBinary(sourceChannel, sourceName_, WhenMissing::Fail);
        s_.events.checkEvents();
        s_.channels.openBinary(targetChannel, targetName_, WhenMissing::Create);
        return true;
    } catch (const RunTimeError&) {
        // Nobody can retype a name that comes from redirected input: the report ends it.
        if (s_.streams.inputRedirected()) throw;
        return false;
    }
}

void Dialogue::showMenu() {
    for (std::size_t i = 0; i < menu.size(); ++i) {
        s_.console.setForeground(menu[i].colour);
        if (i + 1 == menu.size()) s_.console.printLine(menu[i].text);
        else s_.console.printText(menu[i].text);
    }
}

void Dialogue::idleLoop() {
    for (;;) {
        for (int key = 1; key <= 4; ++key) {
            s_.events.checkEvents();
            s_.events.bindKey(key, [this, key] { onModeKey(key); });
        }
        s_.events.checkEvents();
        // A pass that found nothing: show the menu, then sleep until the hook takes a
        // function key.
        s_.console.flush();
        if (!s_.keyboard.waitForStrike()) throw RunTimeError(err::DeviceUnavailable);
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
