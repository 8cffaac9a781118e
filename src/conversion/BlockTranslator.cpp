/*
 * Translates a block of bytes in place between character encodings. The first call of
 * translateBlock picks a path by the CPU, AVX2 or portable, and later calls reuse it. On either
 * path mode None leaves the block untouched.
 */
#include "conversion/BlockTranslator.h"

#include "conversion/BlockTranslatorAvx2.h"
#include "conversion/ByteMaps.h"

#include <array>
#include <cstring>

namespace qts {

namespace {

// Row k holds the XOR between the changes of neighbouring high nibbles, so XORing rows 0 to k
// gives map[b] ^ b. For 0x95, row 0 gives the change of 0x85 and row 1 turns it into that of 0x95.
constexpr Avx2NibbleRows nibbleRows(ConversionMode mode) noexcept {
    const ByteMap map = deriveByteMap(mode);
    Avx2NibbleRows r{};
    for (int k = 0; k < 8; ++k) {
        for (int low = 0; low < 16; ++low) {
            const int b = 0x80 + 16 * k + low;
            const int change = map[b] ^ b;
            const int below = k == 0 ? 0 : map[b - 16] ^ (b - 16);
            r.rows[k][low] = static_cast<std::uint8_t>(change ^ below);
        }
    }
    return r;
}

// Indexed by the mode's number, so the order here must follow the enumerators.
constexpr std::array<Avx2NibbleRows, conversionModeCount + 1> avx2Rows{
    nibbleRows(ConversionMode::None),      nibbleRows(ConversionMode::DosToWin),
    nibbleRows(ConversionMode::WinToDos),  nibbleRows(ConversionMode::DosToKoi8),
    nibbleRows(ConversionMode::Koi8ToDos),
};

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
        // Skipping a word with no byte from 0x80 up is right only while the maps leave lower bytes
        // unchanged.
        if ((word & highBits) == 0) continue;
        // Looked up from the loaded word, so no store can make the compiler reload a byte.
        std::uint64_t out = 0;
        for (int shift = 0; shift < 64; shift += 8)
            out |= std::uint64_t{map[(word >> shift) & 0xFF]} << shift;
        std::memcpy(data + n, &out, 8);
    }
    // The last 0 to 7 bytes: a block of 13 leaves 5.
    for (; n < size; ++n) data[n] = map[data[n]];
}

// Does not check the CPU itself; the caller must know that AVX2 is there.
void translateBlockAvx2(ConversionMode mode, std::span<std::uint8_t> block) noexcept {
    const auto index = static_cast<std::size_t>(mode);
    if (mode == ConversionMode::None || index >= avx2Rows.size()) return;
    translateUpperHalfAvx2(avx2Rows[index], byteMap(mode).data(), block.data(), block.size());
}

bool cpuHasAvx2() noexcept {
    return __builtin_cpu_supports("avx2");
}

} // namespace qts
