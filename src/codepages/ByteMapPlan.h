#pragma once

#include "codepages/ByteMapAvx2.h"
#include "codepages/CodePageCharacters.h"

namespace qts {

// Which AVX2 kernel of ByteMapAvx2.h runs a byte map, with its tables; planned from the map,
// so every map of every pair of pages gets its kernel from the rows.
struct ByteMapPlan {
    enum class Kernel : std::uint8_t {
        None,       // the map changes the lower half: the kernels of a flagged map run it
        RowOffsets, // the cheap kernel: runs of letters in the same order in both pages
        NibbleRows, // any other map of the upper half
    };
    Kernel kernel = Kernel::None;
    Avx2RowOffsets rowOffsets{};
    Avx2NibbleRows nibbleRows{};
};

namespace byte_map_plan {

constexpr Avx2NibbleRows nibbleRows(const ByteMap& map) noexcept {
    Avx2NibbleRows r{};
    int last = -1;
    for (int k = 0; k < 8; ++k) {
        std::uint8_t row[16]{};
        bool any = false;
        for (int low = 0; low < 16; ++low) {
            const int b = 0x80 + 16 * k + low;
            const int change = map[b] ^ b;
            const int below = k == 0 ? 0 : map[b - 16] ^ (b - 16);
            row[low] = static_cast<std::uint8_t>(change ^ below);
            any = any || row[low] != 0;
        }
        if (!any) continue;
        r.steps[r.count] = static_cast<std::uint8_t>(last < 0 ? k : k - last);
        for (int low = 0; low < 16; ++low) r.rows[r.count][low] = row[low];
        last = k;
        ++r.count;
    }
    if (r.count == 0) r.count = 1; // a map of no change: one row of zeros
    return r;
}

// The offsets of the rows, each the shift most of its 16 bytes take, and the bytes that take
// another; false when those are more than the kernel takes.
constexpr bool rowOffsets(const ByteMap& map, Avx2RowOffsets& offsets) noexcept {
    int singles = 0;
    for (int row = 0; row < 16; ++row) {
        auto shift = [&](int low) { return (map[16 * row + low] - (16 * row + low)) & 0xFF; };
        int best = shift(0), bestCount = 0;
        for (int candidate = 0; candidate < 16; ++candidate) {
            int count = 0;
            for (int low = 0; low < 16; ++low) count += shift(low) == shift(candidate);
            if (count > bestCount) best = shift(candidate), bestCount = count;
        }
        offsets.offsets[row] = static_cast<std::uint8_t>(best);
        for (int low = 0; low < 16; ++low) {
            if (shift(low) == best) continue;
            if (singles == Avx2RowOffsets::singleCount) return false;
            offsets.singleFrom[singles] = static_cast<std::uint8_t>(16 * row + low);
            offsets.singleTo[singles] = map[16 * row + low];
            ++singles;
        }
    }
    return true;
}

} // namespace byte_map_plan

// The plan of a map with no byte to flag.
constexpr ByteMapPlan planByteMap(const ByteMap& map) noexcept {
    ByteMapPlan plan;
    for (int b = 0; b < 0x80; ++b)
        if (map[b] != b) return plan;
    if (byte_map_plan::rowOffsets(map, plan.rowOffsets)) {
        plan.kernel = ByteMapPlan::Kernel::RowOffsets;
        return plan;
    }
    plan.rowOffsets = {};
    plan.kernel = ByteMapPlan::Kernel::NibbleRows;
    plan.nibbleRows = byte_map_plan::nibbleRows(map);
    return plan;
}

// Runs `plan` (not None) over `size` bytes; `in` and `out` are one block or do not overlap.
inline void runByteMapPlan(const ByteMapPlan& plan, const ByteMap& map, const std::uint8_t* in,
                           std::uint8_t* out, std::size_t size) noexcept {
    if (plan.kernel == ByteMapPlan::Kernel::RowOffsets)
        translateByRowOffsetsAvx2(plan.rowOffsets, map.data(), in, out, size);
    else
        translateByNibbleRowsAvx2(plan.nibbleRows, map.data(), in, out, size);
}

} // namespace qts
