#include "codepages/BlockTranslator.h"

#include "codepages/BlockTranslatorAvx2.h"
#include "codepages/ByteMaps.h"

#include <array>
#include <cstring>

namespace qts {

namespace {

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

// The offsets of the rows, each the shift most of its 16 bytes take, and the bytes that
// take another; usable when those are few enough.
struct RowOffsetsPlan {
    bool usable = false;
    Avx2RowOffsets offsets{};
};

constexpr RowOffsetsPlan rowOffsets(const ByteMap& map) noexcept {
    RowOffsetsPlan plan;
    int singles = 0;
    for (int row = 0; row < 16; ++row) {
        auto shift = [&](int low) { return (map[16 * row + low] - (16 * row + low)) & 0xFF; };
        int best = shift(0), bestCount = 0;
        for (int candidate = 0; candidate < 16; ++candidate) {
            int count = 0;
            for (int low = 0; low < 16; ++low) count += shift(low) == shift(candidate);
            if (count > bestCount) best = shift(candidate), bestCount = count;
        }
        plan.offsets.offsets[row] = static_cast<std::uint8_t>(best);
        for (int low = 0; low < 16; ++low) {
            if (shift(low) == best) continue;
            if (singles == Avx2RowOffsets::singleCount) return plan;
            plan.offsets.singleFrom[singles] = static_cast<std::uint8_t>(16 * row + low);
            plan.offsets.singleTo[singles] = map[16 * row + low];
            ++singles;
        }
    }
    plan.usable = true;
    return plan;
}

struct Avx2Plan {
    RowOffsetsPlan rowOffsets;
    Avx2NibbleRows nibbleRows;
};

constexpr Avx2Plan avx2Plan(ConversionMode mode) noexcept {
    const ByteMap map = deriveByteMap(mode);
    return {rowOffsets(map), nibbleRows(map)};
}

constexpr std::array<Avx2Plan, conversionModeCount + 1> avx2Plans{
    avx2Plan(ConversionMode::None),      avx2Plan(ConversionMode::DosToWin),
    avx2Plan(ConversionMode::WinToDos),  avx2Plan(ConversionMode::DosToKoi8),
    avx2Plan(ConversionMode::Koi8ToDos),
};

// The letters of CP866 and Windows-1251 lie in runs of the same order; KOI8-R orders its
// letters by the Latin ones they sound like.
static_assert(avx2Plans[1].rowOffsets.usable && avx2Plans[2].rowOffsets.usable);
static_assert(!avx2Plans[3].rowOffsets.usable && !avx2Plans[4].rowOffsets.usable);
// Their letters fill four rows of each page, Ё and ё two more.
static_assert(avx2Plans[3].nibbleRows.count == 6 && avx2Plans[4].nibbleRows.count == 6);

constexpr std::uint64_t highBits = 0x8080808080808080u;

using Path = void (*)(ConversionMode, std::span<std::uint8_t>) noexcept;

Path fastestPath() noexcept {
    return cpuHasAvx2() ? translateBlockAvx2 : translateBlockPortable;
}

} // namespace

void translateBlock(ConversionMode mode, std::span<std::uint8_t> block) noexcept {
    static const Path path = fastestPath();
    path(mode, block);
}

void translateBlockPortable(ConversionMode mode, std::span<std::uint8_t> block) noexcept {
    if (mode == ConversionMode::None) return;
    const ByteMap& map = byteMap(mode);
    std::uint8_t* data = block.data();
    const std::size_t size = block.size();
    std::size_t n = 0;
    for (; n + 8 <= size; n += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + n, 8);
        if ((word & highBits) == 0) continue;
        // Looked up from the loaded word, so no store can make the compiler reload a byte.
        std::uint64_t out = 0;
        for (int shift = 0; shift < 64; shift += 8)
            out |= std::uint64_t{map[(word >> shift) & 0xFF]} << shift;
        std::memcpy(data + n, &out, 8);
    }
    for (; n < size; ++n) data[n] = map[data[n]];
}

void translateBlockAvx2(ConversionMode mode, std::span<std::uint8_t> block) noexcept {
    const auto index = static_cast<std::size_t>(mode);
    if (mode == ConversionMode::None || index >= avx2Plans.size()) return;
    const Avx2Plan& plan = avx2Plans[index];
    const std::uint8_t* map = byteMap(mode).data();
    if (plan.rowOffsets.usable)
        translateByRowOffsetsAvx2(plan.rowOffsets.offsets, map, block.data(), block.size());
    else
        translateByNibbleRowsAvx2(plan.nibbleRows, map, block.data(), block.size());
}

bool cpuHasAvx2() noexcept {
    return __builtin_cpu_supports("avx2");
}

} // namespace qts
