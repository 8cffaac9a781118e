#include "conversion/BlockTranslatorAvx2.h"

#include <immintrin.h>

namespace qts {

namespace {

struct Rows {
    __m256i row[8];
};

// XOR with 80h puts the upper half at 0 to 127 and the lower half below zero. Each step
// then lowers the index by 16 with signed saturation: a row's pshufb sees 0 to 15 for its
// own bytes, a negative index (result 0) for the bytes of lower rows and of the lower half,
// and 16 or more (its entry for the low nibble) for the bytes of higher rows; the rows are
// stored as differences, so the XOR of all steps is map[b] ^ b for every byte.
inline __m256i translate32(const Rows& r, __m256i bytes) noexcept {
    const __m256i step = _mm256_set1_epi8(16);
    __m256i index = _mm256_xor_si256(bytes, _mm256_set1_epi8(static_cast<char>(0x80)));
    __m256i change = _mm256_shuffle_epi8(r.row[0], index);
    for (int k = 1; k < 8; ++k) {
        index = _mm256_subs_epi8(index, step);
        change = _mm256_xor_si256(change, _mm256_shuffle_epi8(r.row[k], index));
    }
    return _mm256_xor_si256(bytes, change);
}

inline __m256i load(const std::uint8_t* p) noexcept {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

inline void store(std::uint8_t* p, __m256i v) noexcept {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

} // namespace

void translateUpperHalfAvx2(const Avx2NibbleRows& rows, const std::uint8_t* map,
                            std::uint8_t* data, std::size_t size) noexcept {
    Rows r;
    for (int k = 0; k < 8; ++k)
        r.row[k] = _mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(rows.rows[k])));
    const __m256i high = _mm256_set1_epi8(static_cast<char>(0x80));

    std::size_t n = 0;
    for (; n + 128 <= size; n += 128) {
        std::uint8_t* p = data + n;
        const __m256i a = load(p), b = load(p + 32), c = load(p + 64), d = load(p + 96);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
        if (_mm256_testz_si256(any, high)) continue; // 128 bytes below 80h: nothing changes
        store(p, translate32(r, a));
        store(p + 32, translate32(r, b));
        store(p + 64, translate32(r, c));
        store(p + 96, translate32(r, d));
    }
    for (; n + 32 <= size; n += 32) store(data + n, translate32(r, load(data + n)));
    for (; n < size; ++n) data[n] = map[data[n]];
}

} // namespace qts
