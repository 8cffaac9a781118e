#pragma once

#include <cstddef>
#include <cstdint>

namespace qts {

// The upper half of a map as the AVX2 path looks it up: 8 rows of 16 bytes, one per high
// nibble 8h to Fh. Row k holds, per low nibble, (map[b] ^ b) for the byte b of row k,
// XORed with the same value of row k - 1: the path XORs every row up to the byte's own.
struct Avx2NibbleRows {
    alignas(16) std::uint8_t rows[8][16];
};

// Translates `size` bytes at `data` in place. `map` is the 256-byte map the rows come from;
// it serves the bytes after the last whole 32. Only this file's own translation unit is
// compiled for AVX2, and it uses nothing but intrinsics and plain pointers, so no inline
// function compiled for AVX2 can be shared with, and picked by, code meant for every CPU.
void translateUpperHalfAvx2(const Avx2NibbleRows& rows, const std::uint8_t* map,
                            std::uint8_t* data, std::size_t size) noexcept;

} // namespace qts
