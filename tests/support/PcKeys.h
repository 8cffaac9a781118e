#pragma once

#include "console/Keyboard.h"

#include <cstdint>

// Key strokes as the PC keyboard reports them (character code, scan code), for scripting
// the in-memory keyboard.
namespace qts::test::keys {

inline constexpr KeyStroke Enter{0x0D, 0x1C};
inline constexpr KeyStroke CtrlEnter{0x0A, 0x1C};
inline constexpr KeyStroke Backspace{0x08, 0x0E};
inline constexpr KeyStroke Tab{0x09, 0x0F};
inline constexpr KeyStroke ShiftTab{0x00, 0x0F};
inline constexpr KeyStroke Esc{0x1B, 0x01};
inline constexpr KeyStroke Space{0x20, 0x39};
inline constexpr KeyStroke CtrlBreak{0x00, 0x00};
inline constexpr KeyStroke CtrlC{0x03, 0x2E};

inline constexpr KeyStroke Up{0x00, 0x48};
inline constexpr KeyStroke Down{0x00, 0x50};
inline constexpr KeyStroke Left{0x00, 0x4B};
inline constexpr KeyStroke Right{0x00, 0x4D};
inline constexpr KeyStroke Home{0x00, 0x47};
inline constexpr KeyStroke End{0x00, 0x4F};
inline constexpr KeyStroke PgUp{0x00, 0x49};
inline constexpr KeyStroke PgDn{0x00, 0x51};
inline constexpr KeyStroke Ins{0x00, 0x52};
inline constexpr KeyStroke Del{0x00, 0x53};
inline constexpr KeyStroke CtrlLeft{0x00, 0x73};
inline constexpr KeyStroke CtrlRight{0x00, 0x74};
inline constexpr KeyStroke CtrlEnd{0x00, 0x75};
inline constexpr KeyStroke CtrlPgDn{0x00, 0x76};
inline constexpr KeyStroke CtrlHome{0x00, 0x77};
inline constexpr KeyStroke CtrlPgUp{0x00, 0x84};

// F1 to F12 alone, as the buffer receives them when the hook does not take them.
constexpr KeyStroke function(int n) {
    return {0x00, static_cast<std::uint8_t>(n <= 10 ? 0x3A + n : 0x85 + (n - 11))};
}

// A control character typed with Ctrl and a letter: Ctrl-A is 01h.
constexpr KeyStroke ctrl(char letter) {
    constexpr std::uint8_t scanOfLetter[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                               0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                               0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    const int index = (letter >= 'a' ? letter - 'a' : letter - 'A');
    return {static_cast<std::uint8_t>(index + 1), scanOfLetter[index]};
}

} // namespace qts::test::keys
