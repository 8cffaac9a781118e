#pragma once

#include <cstddef>
#include <cstdint>

namespace qts {

// The AVX2 kernels of a byte map that leaves the lower half alone and has no byte to flag
// (the letters-only maps of the interactive program's modes): two ways to look the map up,
// each fed with tables planned from the map (ByteMapPlan.h). Only this header's
// implementation file is compiled for AVX2, and it uses nothing but intrinsics and plain
// pointers, so no inline function compiled for AVX2 can be shared with, and picked by, code
// meant for every CPU. `map` (the 256-byte map) serves the bytes after the last whole 32.
// `in` and `out` are the same block or blocks that do not overlap.

// Any map of the upper half, by rows of 16 bytes, one per high nibble 8h to Fh. The row of
// high nibble k holds, per low nibble, (map[b] ^ b) for the byte b of row k, XORed with the
// same value of row k - 1: the lookup XORs every row up to the byte's own. A row where that
// is all zeros adds nothing and is left out (the rows of no change right after others of
// none): the letters of CP866 and KOI8-R need 6 rows of the 8.
struct Avx2NibbleRows {
    int count;                         // rows kept, 1 to 8
    std::uint8_t steps[8];             // how many rows each kept row lies above the one before
    alignas(16) std::uint8_t rows[8][16];
};

void translateByNibbleRowsAvx2(const Avx2NibbleRows& rows, const std::uint8_t* map,
                               const std::uint8_t* in, std::uint8_t* out, std::size_t size) noexcept;

// A map that shifts every byte by an offset of its high nibble but for at most two single
// bytes: the ranges of CP866 and Windows-1251 letters lie in the same order. Much cheaper.
struct Avx2RowOffsets {
    static constexpr int singleCount = 2;
    alignas(16) std::uint8_t offsets[16]; // added (modulo 256) to each byte of high nibble n
    std::uint8_t singleFrom[singleCount]; // unused ones map 00h to 00h
    std::uint8_t singleTo[singleCount];
};

void translateByRowOffsetsAvx2(const Avx2RowOffsets& offsets, const std::uint8_t* map,
                               const std::uint8_t* in, std::uint8_t* out, std::size_t size) noexcept;

} // namespace qts
