#pragma once

// The loads and stores every AVX2 kernel uses. Included only by files compiled for AVX2
// (*Avx2.cpp), which are called only where the CPU has it. The functions are static: an
// inline one would be a weak symbol that the linker may keep for callers on any CPU.

#include <immintrin.h>

#include <cstdint>

namespace qts::avx2 {

static inline __m256i load(const std::uint8_t* p) noexcept {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

static inline void store(std::uint8_t* p, __m256i v) noexcept {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// A 16-byte table (16-byte aligned) in both lanes, for pshufb.
static inline __m256i broadcast16(const std::uint8_t* p) noexcept {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(p)));
}

} // namespace qts::avx2
