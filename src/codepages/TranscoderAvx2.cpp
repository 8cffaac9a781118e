#include "codepages/TranscoderAvx2.h"

#include "codepages/Avx2Vectors.h"
#include "codepages/DirectCharacter.h"
#include "codepages/Utf8.h"

#include <immintrin.h>

#include <cstring>

namespace qts {

namespace {

using avx2::broadcast16;
using avx2::load;
using avx2::store;

struct Table128 {
    __m256i row[8];

    explicit Table128(const Avx2Table128& t) noexcept {
        for (int k = 0; k < 8; ++k) row[k] = broadcast16(t.rows[k]);
    }

    // Each step lowers the index by 16 with signed saturation: a row's pshufb sees 0 to 15
    // for indexes of its own row, a negative one (result 0) for lower rows, and 16 or more
    // (its entry for the low nibble) for higher rows.
    __m256i operator()(__m256i index) const noexcept {
        const __m256i step = _mm256_set1_epi8(16);
        __m256i found = _mm256_shuffle_epi8(row[0], index);
        for (int k = 1; k < 8; ++k) {
            index = _mm256_subs_epi8(index, step);
            found = _mm256_xor_si256(found, _mm256_shuffle_epi8(row[k], index));
        }
        return found;
    }
};

// The same table as 8 plain rows, looked up by the low nibble in each row and chosen by bits
// 4, 5 and 6 of the index with three rounds of blends. Each bit comes in bit 7 of a mask
// byte, so a caller can take it from wherever the index's bits lie.
struct Rows128 {
    __m256i row[8];

    explicit Rows128(const Avx2Table128& t) noexcept {
        __m128i entries = _mm_setzero_si128();
        for (int k = 0; k < 8; ++k) {
            entries = _mm_xor_si128(entries, _mm_load_si128(reinterpret_cast<const __m128i*>(t.rows[k])));
            row[k] = _mm256_broadcastsi128_si256(entries);
        }
    }

    // `low`: the index's low nibble (bit 7 clear).
    __m256i operator()(__m256i low, __m256i bit4, __m256i bit5, __m256i bit6) const noexcept {
        const __m256i r01 = _mm256_blendv_epi8(_mm256_shuffle_epi8(row[0], low), _mm256_shuffle_epi8(row[1], low), bit4);
        const __m256i r23 = _mm256_blendv_epi8(_mm256_shuffle_epi8(row[2], low), _mm256_shuffle_epi8(row[3], low), bit4);
        const __m256i r45 = _mm256_blendv_epi8(_mm256_shuffle_epi8(row[4], low), _mm256_shuffle_epi8(row[5], low), bit4);
        const __m256i r67 = _mm256_blendv_epi8(_mm256_shuffle_epi8(row[6], low), _mm256_shuffle_epi8(row[7], low), bit4);
        return _mm256_blendv_epi8(_mm256_blendv_epi8(r01, r23, bit5), _mm256_blendv_epi8(r45, r67, bit5), bit6);
    }
};

struct ByteSet {
    __m256i byLow;
    __m256i rowBit; // per high nibble: its bit in byLow, 0 for the lower half

    explicit ByteSet(const Avx2ByteSet& s) noexcept
        : byLow(broadcast16(s.byLow)),
          rowBit(_mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0,
                                  0, 0, 1, 2, 4, 8, 16, 32, 64, -128)) {}

    // Whether any of the 32 bytes is in the set.
    bool any(__m256i bytes) const noexcept {
        const __m256i nibble = _mm256_set1_epi8(0x0F);
        const __m256i low = _mm256_and_si256(bytes, nibble);
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
        const __m256i hit = _mm256_and_si256(_mm256_shuffle_epi8(byLow, low), _mm256_shuffle_epi8(rowBit, high));
        return !_mm256_testz_si256(hit, hit);
    }

    int count(__m256i bytes) const noexcept {
        const __m256i nibble = _mm256_set1_epi8(0x0F);
        const __m256i low = _mm256_and_si256(bytes, nibble);
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
        const __m256i hit = _mm256_and_si256(_mm256_shuffle_epi8(byLow, low), _mm256_shuffle_epi8(rowBit, high));
        const __m256i none = _mm256_cmpeq_epi8(hit, _mm256_setzero_si256());
        return 32 - __builtin_popcount(static_cast<unsigned>(_mm256_movemask_epi8(none)));
    }
};

// The shuffle tables are plain arrays: a template of the standard library used here would be
// compiled for AVX2 in a weak copy that the linker may keep for callers on any CPU.
struct ExpandShuffles {
    alignas(16) std::uint8_t shuffle[256][16];
};

struct PackShuffles {
    alignas(8) std::uint8_t shuffle[256][8];
};

// For 8 characters as lead and trail byte pairs, l0 t0 l1 t1 ...: the shuffle that keeps the
// lead of each and the trail of those whose bit is set in the index (the two-byte ones).
constexpr ExpandShuffles makeExpand() noexcept {
    ExpandShuffles lut{};
    for (int mask = 0; mask < 256; ++mask) {
        int n = 0;
        for (int i = 0; i < 8; ++i) {
            lut.shuffle[mask][n++] = static_cast<std::uint8_t>(2 * i);
            if (mask >> i & 1) lut.shuffle[mask][n++] = static_cast<std::uint8_t>(2 * i + 1);
        }
        while (n < 16) lut.shuffle[mask][n++] = 0x80;
    }
    return lut;
}

// For 8 bytes: the shuffle that packs those whose bit is set in the index to the front; for
// the bytes 8 to 15 of a lane when `offset` is 8.
constexpr PackShuffles makePack(int offset) noexcept {
    PackShuffles lut{};
    for (int mask = 0; mask < 256; ++mask) {
        int n = 0;
        for (int i = 0; i < 8; ++i)
            if (mask >> i & 1) lut.shuffle[mask][n++] = static_cast<std::uint8_t>(offset + i);
        while (n < 8) lut.shuffle[mask][n++] = 0x80;
    }
    return lut;
}

alignas(64) constexpr ExpandShuffles expandShuffles = makeExpand();
alignas(64) constexpr PackShuffles packLowShuffles = makePack(0);
alignas(64) constexpr PackShuffles packHighShuffles = makePack(8);

inline __m128i expandShuffle(unsigned mask) noexcept {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(expandShuffles.shuffle[mask]));
}

// The shuffle of a lane whose two 8-byte groups keep the bytes of `low` and `high`.
inline __m128i packShuffle(unsigned low, unsigned high) noexcept {
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(packLowShuffles.shuffle[low]));
    return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(a), reinterpret_cast<const double*>(packHighShuffles.shuffle[high])));
}

// Stores the packed groups of `lane`, the second `length` bytes after the first.
inline void storePacked(std::uint8_t* p, __m128i lane, unsigned length) noexcept {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), lane);
    _mm_storeh_pi(reinterpret_cast<__m64*>(p + length), _mm_castsi128_ps(lane)); // vmovhps, at any address
}

} // namespace

void mapBytesAvx2(const Avx2ByteMap& tables, bool strict, const std::uint8_t* in, std::uint8_t* out,
                  std::size_t size, Avx2Progress& progress) noexcept {
    const Table128 change(tables.change);
    const ByteSet flagged(tables.flagged);
    const __m256i high = _mm256_set1_epi8(static_cast<char>(0x80));
    std::size_t n = progress.consumed;
    std::uint64_t replaced = progress.replaced;
    for (; n + 32 <= size; n += 32) {
        const __m256i v = load(in + n);
        if (_mm256_testz_si256(v, high)) {
            store(out + n, v);
            continue;
        }
        if (strict) {
            if (flagged.any(v)) break;
        } else {
            replaced += static_cast<unsigned>(flagged.count(v));
        }
        store(out + n, _mm256_xor_si256(v, change(_mm256_xor_si256(v, high))));
    }
    progress = {n, n, replaced};
}

void toUtf8Avx2(const Avx2ToUtf8& tables, const std::uint8_t* utf8, const std::uint8_t* flags,
                const std::uint8_t* in, std::size_t inSize, std::uint8_t* out, std::size_t outSize,
                Avx2Progress& progress) noexcept {
    const Rows128 lowBits(tables.lowBits);
    const __m256i rowBase = broadcast16(tables.rowBase);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i high = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i lead = _mm256_set1_epi8(static_cast<char>(0xD0));
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i six = _mm256_set1_epi8(0x3F);
    std::size_t n = progress.consumed, p = progress.produced;
    while (n + 32 <= inSize && outSize - p >= 64) {
        const __m256i v = load(in + n);
        const auto upper = static_cast<unsigned>(_mm256_movemask_epi8(v));
        if (upper == 0) {
            store(out + p, v);
            n += 32, p += 32;
            continue;
        }
        const __m256i low = _mm256_and_si256(v, nibble);
        const __m256i inRows = _mm256_add_epi8(_mm256_shuffle_epi8(rowBase, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)), low);
        // The entries of the lower half are never used: its bytes stay as they are.
        const __m256i bits = _mm256_movemask_epi8(inRows) == 0
                                 ? inRows
                                 : lowBits(low, _mm256_slli_epi16(v, 3), _mm256_slli_epi16(v, 2), _mm256_slli_epi16(v, 1));
        const auto others = static_cast<unsigned>(_mm256_movemask_epi8(bits)) & upper;
        const __m256i leads = _mm256_blendv_epi8(v, _mm256_or_si256(lead, _mm256_and_si256(_mm256_srli_epi16(bits, 6), one)), v);
        const __m256i trails = _mm256_or_si256(high, _mm256_and_si256(bits, six));
        const __m256i first = _mm256_unpacklo_epi8(leads, trails);  // characters 0-7 and 16-23
        const __m256i second = _mm256_unpackhi_epi8(leads, trails); // characters 8-15 and 24-31
        // Each group of 8 characters takes 8 bytes and one more for each of the upper half.
        const unsigned masks[4] = {upper & 0xFF, upper >> 8 & 0xFF, upper >> 16 & 0xFF, upper >> 24};
        const __m128i groups[4] = {_mm256_castsi256_si128(first), _mm256_castsi256_si128(second),
                                   _mm256_extracti128_si256(first, 1), _mm256_extracti128_si256(second, 1)};
        std::uint8_t* q = out + p;
        for (int g = 0; g < 4; ++g) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_shuffle_epi8(groups[g], expandShuffle(masks[g])));
            q += 8 + __builtin_popcount(masks[g]);
        }
        if (others == 0) {
            p += 32 + static_cast<unsigned>(__builtin_popcount(upper));
            n += 32;
            continue;
        }
        // Of a vector with a character of another kind, those before it count; it goes alone.
        const int whole = __builtin_ctz(others);
        p += static_cast<std::size_t>(whole) + static_cast<unsigned>(__builtin_popcount(upper & ((1u << whole) - 1)));
        n += static_cast<std::size_t>(whole);
        const std::uint8_t b = in[n];
        if (flags[b] != 0 || outSize - p < 4) break;
        std::memcpy(out + p, utf8 + 4 * b, 4);
        p += utf8[4 * b + 3];
        ++n;
    }
    progress.consumed = n;
    progress.produced = p;
}

void fromUtf8Avx2(const Avx2FromUtf8& tables, const Avx2Direct& direct, const std::uint8_t* in,
                  std::size_t inSize, std::uint8_t* out, std::size_t outSize, Avx2Progress& progress) noexcept {
    const Rows128 letters(tables.letters);
    const __m256i belowLead = _mm256_set1_epi8(static_cast<char>(0xC0));
    const __m256i leadD1 = _mm256_set1_epi8(static_cast<char>(0xD1));
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    std::size_t n = progress.consumed, p = progress.produced;
    std::uint64_t replaced = progress.replaced;
    // A lead in a vector's last byte is written with its trail, the first byte of the next.
    __m256i previous = _mm256_setzero_si256();
    unsigned carried = 0; // 1 for a lead at the end of the vector before
    while (n + 32 <= inSize && outSize - p >= 32) {
        const __m256i v = load(in + n);
        const auto upper = static_cast<unsigned>(_mm256_movemask_epi8(v));
        if ((upper | carried) == 0) {
            store(out + p, v);
            n += 32, p += 32;
            continue;
        }
        // Continuation bytes 80h-BFh are below C0h as signed bytes; ASCII is not.
        const __m256i isTrail = _mm256_cmpgt_epi8(belowLead, v);
        const __m256i isLead = _mm256_cmpeq_epi8(_mm256_or_si256(v, one), leadD1); // D0h or D1h
        const auto trails = static_cast<unsigned>(_mm256_movemask_epi8(isTrail));
        const auto leads = static_cast<unsigned>(_mm256_movemask_epi8(isLead));
        // The letter of a trail: bit 6 from its lead (D1h), bits 0 to 5 its own.
        const __m256i before = _mm256_alignr_epi8(v, _mm256_permute2x128_si256(previous, v, 0x21), 15);
        const __m256i found = letters(_mm256_and_si256(v, nibble), _mm256_slli_epi16(v, 3), _mm256_slli_epi16(v, 2),
                                      _mm256_slli_epi16(before, 7));
        const auto lacking = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(found, _mm256_setzero_si256())));
        const __m256i merged = _mm256_blendv_epi8(v, found, isTrail);
        // Where the first character the vector form does not take begins, plus one (0 for
        // the carried lead): a byte of no known kind or a trail after no lead begins one; a
        // lead before no trail, or before a letter the target lacks, one byte earlier.
        const unsigned afterLead = leads << 1 | carried;
        const std::uint64_t bad = static_cast<std::uint64_t>((upper & ~(leads | trails)) | (trails & ~afterLead)) << 1 |
                                  ((afterLead & ~trails) | (lacking & afterLead));
        const int end = bad == 0 ? 32 : __builtin_ctzll(bad) - 1; // -1 for the carried lead
        const unsigned keep = ~leads & (end == 32 ? ~0u : end <= 0 ? 0u : (1u << end) - 1);
        const __m128i lowLane = _mm_shuffle_epi8(_mm256_castsi256_si128(merged), packShuffle(keep & 0xFF, keep >> 8 & 0xFF));
        const __m128i highLane = _mm_shuffle_epi8(_mm256_extracti128_si256(merged, 1), packShuffle(keep >> 16 & 0xFF, keep >> 24));
        const unsigned at2 = static_cast<unsigned>(__builtin_popcount(keep & 0xFFFF));
        storePacked(out + p, lowLane, static_cast<unsigned>(__builtin_popcount(keep & 0xFF)));
        storePacked(out + p + at2, highLane, static_cast<unsigned>(__builtin_popcount(keep & 0xFF0000)));
        p += static_cast<unsigned>(__builtin_popcount(keep));
        if (bad == 0) {
            carried = leads >> 31;
            previous = v;
            n += 32;
            continue;
        }
        // That character alone, from where it begins; the vectors go on after it.
        n = n + static_cast<std::size_t>(end + 1) - 1;
        carried = 0;
        if (!convertDirectCharacter(direct, in, inSize, n, out, outSize, p, replaced)) break;
    }
    progress = {n - carried, p, replaced};
}

} // namespace qts
