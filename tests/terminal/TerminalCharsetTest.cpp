// The terminal's character set comes from the locale: a KOI8-R, CP1251 or CP866 terminal
// sees the screen in its own bytes and types its keys in them; a terminal that cannot
// address the cursor is refused before anything is drawn.
#include "PtyHarness.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace qts::test {
namespace {

using namespace std::chrono_literals;

struct CharsetCase {
    const char* locale;
    const char* characterSet;
    const char* barCell; // what the terminal shows for the bar's half block
};

class TerminalCharset : public testing::TestWithParam<CharsetCase> {};

TEST_P(TerminalCharset, TheDialogueIsShownAndTypedInTheLocalesCharacterSet) {
    const CharsetCase& c = GetParam();
    TemporaryFolder folder;
    std::ofstream(folder / "письмо.txt") << "text\r\n";
    PtySession s({.program = decoderProgram(),
                  .env = {{"LC_ALL", c.locale}},
                  .workingDirectory = folder.path().string(),
                  .timeout = 30s,
                  .characterSet = c.characterSet});
    s.waitForTextOnRow(1, "QTS-Decoder v2.0");
    s.waitForTextOnRow(2, "Открыть исходный файл:");
    s.typeLine("письмо.txt"); // Cyrillic keys, in the terminal's bytes
    s.waitForTextOnRow(3, "Сохранить текст в файл:");
    s.typeLine("ответ.txt");
    s.waitForRow(4, "F1: Dos => Win   F2: Win => Dos   F3: Dos => Koi-8   F4: Koi-8 => Dos");
    s.functionKey(1);
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(0));
    std::string bar;
    for (int i = 0; i < 20; ++i) bar += c.barCell;
    EXPECT_EQ(s.row(6), bar);
    EXPECT_EQ(s.row(8), "Готово!");
    EXPECT_TRUE(std::filesystem::exists(folder / "ответ.txt"));
    EXPECT_EQ(s.terminalModes(), s.initialTerminalModes());
}

// KOI8-R has its half block only among the bytes that terminals may take as C1 controls,
// Windows-1251 none: both show the bar's look-alike.
INSTANTIATE_TEST_SUITE_P(Locales, TerminalCharset, testing::Values(
    CharsetCase{"ru_RU.KOI8-R", "KOI8-R", "#"},
    CharsetCase{"ru_RU.CP1251", "CP1251", "#"},
    CharsetCase{"ru_RU.IBM866", "IBM866", "▌"}));

TEST(TerminalCharsetUtf8, AUtf8LocaleKeepsTheScreenInUtf8) {
    TemporaryFolder folder;
    PtySession s({.program = decoderProgram(),
                  .env = {{"LC_ALL", "ru_RU.UTF-8"}},
                  .workingDirectory = folder.path().string()});
    s.waitForTextOnRow(2, "Открыть исходный файл:");
    s.typeText("ж");
    s.waitForTextOnRow(2, "Открыть исходный файл: ж");
}

TEST(DumbTerminal, IsRefusedOnStandardErrorWithDeviceUnavailable) {
    PtySession s({.program = decoderProgram(), .env = {{"TERM", "dumb"}}});
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(68));
    EXPECT_EQ(s.row(1), "qts-decoder: this terminal (TERM=dumb) cannot move the cursor, which the interac");
    EXPECT_EQ(s.terminalModes(), s.initialTerminalModes());
    EXPECT_EQ(s.screenText().find("QTS-Decoder v2.0"), std::string::npos);
}

} // namespace
} // namespace qts::test
