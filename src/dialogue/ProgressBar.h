#pragma once

#include <cstdint>

namespace qts {

// The 20-cell progress bar: which cell the byte at `position` (1 to sourceSize) paints.
class ProgressBar {
public:
    static constexpr int cells = 20;
    static constexpr std::uint8_t cellGlyph = 0xDD; // "▌", the left half block

    // 1 + floor(19 * position / sourceSize), in 64-bit integers (the product of two 32-bit
    // counts needs them; sizes past 2^31 are held exactly up to 2^58 bytes).
    static int column(std::int64_t position, std::int64_t sourceSize) noexcept {
        return 1 + static_cast<int>(static_cast<unsigned __int128>(19) * position / sourceSize);
    }

    // The first position (from..) whose byte paints a column of at least `c`.
    static std::int64_t firstPositionOf(int c, std::int64_t sourceSize) noexcept;
};

} // namespace qts
