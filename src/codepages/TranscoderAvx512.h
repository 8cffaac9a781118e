#pragma once

#include "codepages/TranscoderAvx2.h"

#include <cstddef>
#include <cstdint>

namespace qts {

// The AVX-512 kernels of the Transcoder (F, BW, VBMI, VBMI2, with BMI2), run where
// cpuHasAvx512(). As with the AVX2 ones, only this header's implementation file is compiled
// for them, and it takes nothing but plain tables and pointers. They report their progress
// as the AVX2 kernels do, and return where they leave a byte or a character to the portable
// code, or where too little room is left.

// Single-byte to UTF-8: first[b - 80h], second[b - 80h] and third[b - 80h] are the bytes of
// the character of b, of two or three bytes; first[b - 80h] is FFh for a byte the kernel
// leaves to the portable code. A byte written as U+FFFD (one the page leaves undefined) is
// counted. The 128 entries of each table are looked up 64 bytes at a time by vpermi2b; the
// kernel stops where fewer than 192 bytes of room are left.
struct Avx512ToUtf8 {
    std::uint8_t first[128];
    std::uint8_t second[128];
    std::uint8_t third[128];
};

inline constexpr std::uint8_t avx512LeftByte = 0xFF;

void toUtf8Avx512(const Avx512ToUtf8& tables, const std::uint8_t* in, std::size_t inSize, std::uint8_t* out,
                  std::size_t outSize, Avx2Progress& progress) noexcept;

// UTF-8 to a single-byte page, as fromUtf8Avx2 (TranscoderAvx2.h) does it, 64 bytes at a
// time: letters[c - 400h] is the target's byte for c, 0 where it lacks it; any other
// character of two or three bytes goes one at a time by `direct`.
struct Avx512FromUtf8 {
    std::uint8_t letters[128];
};

void fromUtf8Avx512(const Avx512FromUtf8& tables, const Avx2Direct& direct, const std::uint8_t* in,
                    std::size_t inSize, std::uint8_t* out, std::size_t outSize, Avx2Progress& progress) noexcept;

} // namespace qts
