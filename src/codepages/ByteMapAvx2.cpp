#include "codepages/ByteMapAvx2.h"

#include "codepages/Avx2Vectors.h"

#include <immintrin.h>

namespace qts {

namespace {

using avx2::broadcast16;
using avx2::load;
using avx2::store;

template <int Count>
struct NibbleRows {
    __m256i row[Count];
    __m256i step[Count];

    // XOR with 80h puts the upper half at 0 to 127 and the lower half below zero. Each step
    // lowers the index by 16 per row with signed saturation: a row's pshufb sees 0 to 15 for
    // its own bytes, a negative index (result 0) for the bytes of lower rows and of the lower
    // half, and 16 or more (its entry for the low nibble) for the bytes of higher rows; the
    // rows are stored as differences, so the XOR of all steps is map[b] ^ b for every byte.
    __m256i operator()(__m256i bytes) const noexcept {
        __m256i index = _mm256_xor_si256(bytes, _mm256_set1_epi8(static_cast<char>(0x80)));
        __m256i change = _mm256_setzero_si256();
        for (int k = 0; k < Count; ++k) {
            index = _mm256_subs_epi8(index, step[k]);
            change = _mm256_xor_si256(change, _mm256_shuffle_epi8(row[k], index));
        }
        return _mm256_xor_si256(bytes, change);
    }
};

struct RowOffsets {
    __m256i offsets;
    __m256i from[Avx2RowOffsets::singleCount];
    __m256i to[Avx2RowOffsets::singleCount];

    __m256i operator()(__m256i bytes) const noexcept {
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), _mm256_set1_epi8(0x0F));
        __m256i out = _mm256_add_epi8(bytes, _mm256_shuffle_epi8(offsets, high));
        for (int s = 0; s < Avx2RowOffsets::singleCount; ++s)
            out = _mm256_blendv_epi8(out, to[s], _mm256_cmpeq_epi8(bytes, from[s]));
        return out;
    }
};

// Four vectors at a time; any 128 bytes below 80h, which no such map changes, are only
// copied, and in place not even that.
template <typename Lookup>
inline void translate(const Lookup& lookup, const std::uint8_t* map, const std::uint8_t* in,
                      std::uint8_t* out, std::size_t size) noexcept {
    const __m256i high = _mm256_set1_epi8(static_cast<char>(0x80));
    const bool inPlace = in == out;
    std::size_t n = 0;
    for (; n + 128 <= size; n += 128) {
        const std::uint8_t* p = in + n;
        std::uint8_t* q = out + n;
        const __m256i a = load(p), b = load(p + 32), c = load(p + 64), d = load(p + 96);
        const __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
        if (_mm256_testz_si256(any, high)) {
            if (inPlace) continue;
            store(q, a);
            store(q + 32, b);
            store(q + 64, c);
            store(q + 96, d);
            continue;
        }
        store(q, lookup(a));
        store(q + 32, lookup(b));
        store(q + 64, lookup(c));
        store(q + 96, lookup(d));
    }
    for (; n + 32 <= size; n += 32) store(out + n, lookup(load(in + n)));
    for (; n < size; ++n) out[n] = map[in[n]];
}

template <int Count>
void translateByRows(const Avx2NibbleRows& rows, const std::uint8_t* map, const std::uint8_t* in,
                     std::uint8_t* out, std::size_t size) noexcept {
    NibbleRows<Count> lookup;
    for (int k = 0; k < Count; ++k) {
        lookup.row[k] = broadcast16(rows.rows[k]);
        lookup.step[k] = _mm256_set1_epi8(static_cast<char>(16 * rows.steps[k]));
    }
    translate(lookup, map, in, out, size);
}

} // namespace

void translateByNibbleRowsAvx2(const Avx2NibbleRows& rows, const std::uint8_t* map,
                               const std::uint8_t* in, std::uint8_t* out, std::size_t size) noexcept {
    switch (rows.count) {
    case 1: return translateByRows<1>(rows, map, in, out, size);
    case 2: return translateByRows<2>(rows, map, in, out, size);
    case 3: return translateByRows<3>(rows, map, in, out, size);
    case 4: return translateByRows<4>(rows, map, in, out, size);
    case 5: return translateByRows<5>(rows, map, in, out, size);
    case 6: return translateByRows<6>(rows, map, in, out, size);
    case 7: return translateByRows<7>(rows, map, in, out, size);
    default: return translateByRows<8>(rows, map, in, out, size);
    }
}

void translateByRowOffsetsAvx2(const Avx2RowOffsets& offsets, const std::uint8_t* map,
                               const std::uint8_t* in, std::uint8_t* out, std::size_t size) noexcept {
    RowOffsets lookup;
    lookup.offsets = broadcast16(offsets.offsets);
    for (int s = 0; s < Avx2RowOffsets::singleCount; ++s) {
        lookup.from[s] = _mm256_set1_epi8(static_cast<char>(offsets.singleFrom[s]));
        lookup.to[s] = _mm256_set1_epi8(static_cast<char>(offsets.singleTo[s]));
    }
    translate(lookup, map, in, out, size);
}

} // namespace qts
