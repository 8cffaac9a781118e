#pragma once

#include <cstdint>

namespace qts {

// The foreground colours of the PC's 16-colour text palette, by their numbers (adding 16
// makes one blink). The renderer maps them onto ANSI colours, whose order differs.
enum class PcColour : std::uint8_t {
    Black = 0,
    Blue = 1,
    Green = 2,
    Cyan = 3,
    Red = 4,
    Magenta = 5,
    Brown = 6,
    Grey = 7,
    DarkGrey = 8,
    LightBlue = 9,
    LightGreen = 10,
    LightCyan = 11,
    LightRed = 12,
    LightMagenta = 13,
    Yellow = 14,
    BrightWhite = 15,
};

} // namespace qts
