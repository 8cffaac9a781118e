#pragma once

#include "console/Console.h"

#include <cstdint>

namespace qts {

// The 20-cell progress bar of the interactive run, on the console's current row: drawn
// empty in the colour in force, then painted cell by cell as the bytes are converted.
class ProgressBar {
public:
    static constexpr int cells = 20;
    static constexpr std::uint8_t cellGlyph = 0xDD; // "▌", the left half block
    // Column 1 stands for the first byte; the other columns share the source evenly.
    static constexpr int steps = cells - 1;

    // Which cell the byte at `position` (1 to sourceSize) paints:
    // 1 + floor(steps * position / sourceSize), in 128-bit integers, so the product is
    // exact for every 64-bit position and no floating point rounds it.
    static int column(std::int64_t position, std::int64_t sourceSize) noexcept {
        return 1 + static_cast<int>(static_cast<unsigned __int128>(steps) * position / sourceSize);
    }

    // The first position (from..) whose byte paints a column of at least `c`.
    static std::int64_t firstPositionOf(int c, std::int64_t sourceSize) noexcept;

    explicit ProgressBar(Console& console) noexcept : console_(console) {}

    // The empty bar: as many cells as the screen has room for, all 20 into redirected output.
    void drawEmpty();
    // Paints what converting the bytes `first` to `last` of `sourceSize` paints.
    void show(std::int64_t first, std::int64_t last, std::int64_t sourceSize);

private:
    Console& console_;
};

} // namespace qts
