#pragma once

#include <cstddef>
#include <cstdint>

namespace qts {

// The AVX2 kernels of the Transcoder. Only this header's implementation file is compiled for
// AVX2, and it takes nothing but plain tables and pointers, so no inline function compiled
// for AVX2 can be shared with, and picked by, code meant for every CPU.
//
// Each kernel converts whole vectors from `progress` on, and returns where it met what it
// leaves to the portable code: fewer than 32 bytes left, too little room, or a vector with a
// byte or character the fast path does not take (a look-alike, a fault, a rare character).

// A table of 128 bytes, T[0] to T[127], looked up 32 indexes at a time: row 0 holds T[0..15],
// row k the XOR of T[16k..16k+15] with the row below, so the XOR of the lookups in rows 0 to
// k of the index's own row is its entry. An index with bit 7 set finds 0.
struct Avx2Table128 {
    alignas(16) std::uint8_t rows[8][16];
};

// A set of upper-half bytes: bit (high nibble - 8) of byLow[low nibble].
struct Avx2ByteSet {
    alignas(16) std::uint8_t byLow[16];
};

struct Avx2Progress {
    std::size_t consumed;
    std::size_t produced;
    std::uint64_t replaced;
};

// Single-byte to single-byte: change[b - 80h] = map[b] ^ b; `flagged` are the bytes that
// become a look-alike or have no character. Counted, or with `strict` left to the portable
// code, which reports the fault. Output and input have the same length (and may be one).
struct Avx2ByteMap {
    Avx2Table128 change;
    Avx2ByteSet flagged;
};

void mapBytesAvx2(const Avx2ByteMap& tables, bool strict, const std::uint8_t* in, std::uint8_t* out,
                  std::size_t size, Avx2Progress& progress) noexcept;

// Single-byte to UTF-8 for text of ASCII and the letters U+0400 to U+047F: lowBits[b - 80h]
// is the character's code & 7Fh, or 80h for a byte of any other character, which the kernel
// writes one at a time from `utf8` (4 bytes per byte: its UTF-8, the length last) unless
// `flags[b]` marks it. rowBase[n] is lowBits of the first byte of high nibble n where every
// byte of that row is the letter after the one before (the alphabets of CP866 and
// Windows-1251 lie so), found by adding the low nibble; 80h for a row that is not so, 0 for
// ASCII. Most blocks need only that one lookup instead of the whole table's eight.
struct Avx2ToUtf8 {
    Avx2Table128 lowBits;
    alignas(16) std::uint8_t rowBase[16];
};

void toUtf8Avx2(const Avx2ToUtf8& tables, const std::uint8_t* utf8, const std::uint8_t* flags,
                const std::uint8_t* in, std::size_t inSize, std::uint8_t* out, std::size_t outSize,
                Avx2Progress& progress) noexcept;

// UTF-8 to a single-byte page for text of ASCII and two-byte characters U+0400 to U+047F:
// letters[c - 400h] is the target's byte for c, 0 where it lacks it. Another character of
// two or three bytes below `directSize` is converted one at a time: to byteOf[c] where the
// target has it, else (unless `strict`) to its look-alike, counted: form formOf[c] of
// `forms`, 9 bytes each (the length, then up to 8 bytes); formOf[c] is 0 where it has none.
struct Avx2FromUtf8 {
    Avx2Table128 letters;
};

struct Avx2Direct {
    const std::uint8_t* byteOf;
    const std::uint16_t* formOf;
    const std::uint8_t* forms;
    std::size_t directSize;
    bool strict;
};

void fromUtf8Avx2(const Avx2FromUtf8& tables, const Avx2Direct& direct, const std::uint8_t* in,
                  std::size_t inSize, std::uint8_t* out, std::size_t outSize, Avx2Progress& progress) noexcept;

} // namespace qts
