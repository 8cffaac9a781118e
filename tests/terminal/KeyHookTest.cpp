/*
 * Types keys into a fixture program on a pseudo-terminal and reads the effect off its screen. Row
 * 25 shows how often the handlers of F1 to F6 have run, and the rows from 2 on list the strokes
 * that reached the keyboard buffer, numbered in order of arrival. One test shows that F1 to F6
 * raise the counts and leave the buffer alone, the other that different keys do the reverse. Each
 * test keeps one session throughout, so counts and stroke numbers build up from case to case.
 */
#include "PtyHarness.h"
#include "ScreenDemo.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace qts::test {
namespace {

using namespace std::chrono_literals;

using Typing = std::function<void(PtySession&)>;

Typing fKey(int number, VTermModifier modifiers = VTERM_MOD_NONE) {
    return [=](PtySession& s) { s.functionKey(number, modifiers); };
}

Typing raw(std::string bytes) {
    return [bytes = std::move(bytes)](PtySession& s) { s.typeRaw(bytes); };
}

// The fixture's row H: the presses of F1 to F6 its handlers have counted.
std::string pressesRow(const std::array<int, 6>& presses) {
    // After a single F1 this gives "F1:1 F2:0 F3:0 F4:0 F5:0 F6:0". The blank after the last count
    // is cut off again.
    std::string row;
    for (int key = 1; key <= 6; ++key)
        row.append("F").append(std::to_string(key)).append(":")
            .append(std::to_string(presses[key - 1])).append(" ");
    return row.substr(0, row.size() - 1);
}

// The fixture's line for the n-th stroke taken from the keyboard buffer.
std::string strokeLine(int n, const std::string& codes) {
    return std::string("#").append(std::to_string(n)).append(" ").append(codes);
}

class KeyHookTerminal : public ::testing::Test {
protected:
    // Waits until the fixture has drawn its title and six zero counts, so no key is sent before it
    // is ready. The members are initialised before this body runs, so presses is already all
    // zeros.
    KeyHookTerminal() : s(screenDemo("keys")) {
        s.waitForRow(1, "keys");
        s.waitForRow(25, pressesRow(presses));
    }

    PtySession s;
    // The counts the screen should show, which a test raises itself for each key it sends.
    std::array<int, 6> presses{};
};

TEST_F(KeyHookTerminal, TakesF1ToF6WithAnyModifiersInEveryFormAndKeepsThemFromTheBuffer) {
    struct Press {
        std::string name;
        Typing type;
        int key;
    };
    std::vector<Press> cases;
    const std::vector<std::pair<std::string, VTermModifier>> modifiers = {
        {"", VTERM_MOD_NONE},
        {"Shift-", VTERM_MOD_SHIFT},
        {"Ctrl-", VTERM_MOD_CTRL},
        {"Alt-", VTERM_MOD_ALT},
        {"Ctrl-Shift-", static_cast<VTermModifier>(VTERM_MOD_CTRL | VTERM_MOD_SHIFT)},
        {"Ctrl-Alt-Shift-",
         static_cast<VTermModifier>(VTERM_MOD_CTRL | VTERM_MOD_ALT | VTERM_MOD_SHIFT)},
    };
    // Six keys with six modifier sets give 36 cases, and the Linux console and rxvt forms below
    // bring them to 44.
    for (int key = 1; key <= 6; ++key)
        for (const auto& [prefix, mods] : modifiers)
            cases.push_back({"xterm " + prefix + "F" + std::to_string(key), fKey(key, mods), key});
    // The Linux console sends F1 to F5 as a doubled bracket with a letter, but F6 in the numbered
    // form.
    const std::vector<std::string> linuxConsole = {"\x1b[[A", "\x1b[[B", "\x1b[[C",
                                                   "\x1b[[D", "\x1b[[E", "\x1b[17~"};
    for (int key = 1; key <= 6; ++key)
        cases.push_back({"Linux console F" + std::to_string(key), raw(linuxConsole[key - 1]), key});
    // rxvt tells modifiers by the final character, ^ for Ctrl and @ for Ctrl-Shift, and not by a
    // parameter as xterm does.
    cases.push_back({"rxvt Ctrl-F1", raw("\x1b[11^"), 1});
    cases.push_back({"rxvt Ctrl-Shift-F6", raw("\x1b[17@"), 6});

    for (const Press& press : cases) {
        SCOPED_TRACE(press.name);
        press.type(s);
        // Waiting after each press ties a failure to its case. Since the whole row is compared, a
        // press counted for the wrong key fails as well.
        ++presses[press.key - 1];
        s.waitForRow(25, pressesRow(presses));
    }
    // Had any press reached the keyboard buffer, its stroke would come before this one.
    s.unichar(U'z');
    // The number 1 proves that the 44 presses left no stroke behind: 7A is the character z and 2C
    // its scan code.
    s.waitForRow(2, strokeLine(1, "7A 2C"));
    s.settle(50ms);
    EXPECT_EQ(s.row(3), "");
    EXPECT_EQ(s.row(25), pressesRow(presses));
}

TEST_F(KeyHookTerminal, LetsOtherKeysThroughToTheBufferAsPcStrokes) {
    struct Stroke {
        std::string name;
        Typing type;
        std::string codes; // character and scan code, as the fixture prints them
    };
    // Keys without a character give 00 and then their scan code. Cyrillic letters give their CP866
    // byte with scan code 00, so Ж is 86 00.
    const std::vector<Stroke> cases = {
        {"F7", fKey(7), "00 41"},
        {"F12", fKey(12), "00 86"},
        {"Shift-F12", fKey(12, VTERM_MOD_SHIFT), "00 88"},
        {"Ctrl-F7", fKey(7, VTERM_MOD_CTRL), "00 64"},
        {"Alt-F12", fKey(12, VTERM_MOD_ALT), "00 8C"},
        {"Linux console F7", raw("\x1b[18~"), "00 41"},
        {"a", [](PtySession& s) { s.unichar(U'a'); }, "61 1E"},
        {"Enter", [](PtySession& s) { s.key(VTERM_KEY_ENTER); }, "0D 1C"},
        {"Backspace", [](PtySession& s) { s.key(VTERM_KEY_BACKSPACE); }, "08 0E"},
        {"Esc", [](PtySession& s) { s.key(VTERM_KEY_ESCAPE); }, "1B 01"},
        {"Alt-x", [](PtySession& s) { s.unichar(U'x', VTERM_MOD_ALT); }, "00 2D"},
        {"Ctrl-C, a byte in raw mode, not a signal",
         [](PtySession& s) { s.unichar(U'c', VTERM_MOD_CTRL); }, "03 2E"},
        {"Up", [](PtySession& s) { s.key(VTERM_KEY_UP); }, "00 48"},
        {"Cyrillic Ж", [](PtySession& s) { s.unichar(U'Ж'); }, "86 00"},
        {"Cyrillic я", [](PtySession& s) { s.typeText("я"); }, "EF 00"},
        {"Cyrillic Ё", [](PtySession& s) { s.typeText("Ё"); }, "F0 00"},
        {"Cyrillic ё", [](PtySession& s) { s.typeText("ё"); }, "F1 00"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        cases[i].type(s);
        // The number is part of the text, so a lost or doubled stroke shifts the following cases
        // and fails them.
        s.waitForText(strokeLine(static_cast<int>(i) + 1, cases[i].codes));
    }
    s.settle(50ms);
    EXPECT_EQ(s.row(25), pressesRow(presses));
    // The 17 strokes fill rows 2 to 18, so row 19 must be empty; an extra stroke would stand
    // there.
    EXPECT_EQ(s.row(static_cast<int>(cases.size()) + 2), "");
    EXPECT_EQ(s.bells(), 0);
    s.unichar(U'q');
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(0));
}

} // namespace
} // namespace qts::test
