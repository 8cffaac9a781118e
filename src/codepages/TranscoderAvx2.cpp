#include "codepages/TranscoderAvx2.h"

#include "codepages/Avx2Vectors.h"
#include "codepages/Utf8.h"

#include <immintrin.h>

#include <array>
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

// For 8 characters as lead and trail byte pairs, l0 t0 l1 t1 ...: the shuffle that keeps the
// lead of each and the trail of those whose bit is set in the index (the two-byte ones).
constexpr std::array<std::array<std::uint8_t, 16>, 256> makeExpand() noexcept {
    std::array<std::array<std::uint8_t, 16>, 256> lut{};
    for (int mask = 0; mask < 256; ++mask) {
        int n = 0;
        for (int i = 0; i < 8; ++i) {
            lut[mask][n++] = static_cast<std::uint8_t>(2 * i);
            if (mask >> i & 1) lut[mask][n++] = static_cast<std::uint8_t>(2 * i + 1);
        }
        while (n < 16) lut[mask][n++] = 0x80;
    }
    return lut;
}

// For 8 bytes: the shuffle that packs those whose bit is set in the index to the front, in
// the low half, and the same for the next 8 bytes in the high half.
constexpr std::array<std::array<std::uint8_t, 8>, 256> makePack() noexcept {
    std::array<std::array<std::uint8_t, 8>, 256> lut{};
    for (int mask = 0; mask < 256; ++mask) {
        int n = 0;
        for (int i = 0; i < 8; ++i)
            if (mask >> i & 1) lut[mask][n++] = static_cast<std::uint8_t>(i);
        while (n < 8) lut[mask][n++] = 0x80;
    }
    return lut;
}

alignas(64) constexpr auto expandShuffles = makeExpand();
alignas(64) constexpr auto packShuffles = makePack();

inline __m128i expandShuffle(unsigned mask) noexcept {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(expandShuffles[mask].data()));
}

// The pack shuffles of two 8-byte groups of one 16-byte lane.
inline __m128i packShuffle(unsigned low, unsigned high) noexcept {
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(packShuffles[low].data()));
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(packShuffles[high].data()));
    return _mm_unpacklo_epi64(a, _mm_add_epi8(b, _mm_set1_epi8(8)));
}

// Stores the two packed groups of `lane` (lengths a and b) one after the other.
inline std::uint8_t* storePacked(std::uint8_t* p, __m128i lane, unsigned a, unsigned b) noexcept {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), lane);
    p += a;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_unpackhi_epi64(lane, lane));
    return p + b;
}

// The character of a valid two- or three-byte UTF-8 sequence at `p`, else 0.
char32_t twoOrThreeBytes(const std::uint8_t* p, std::size_t available) noexcept {
    const Utf8Sequence s = readUtf8(p, available);
    return s.status == Utf8Sequence::Status::Character && s.length >= 2 && s.length <= 3 ? s.character : 0;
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
    const Table128 lowBits(tables.lowBits);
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
        // The characters before the first one of another kind go here, that one alone.
        const __m256i inRows = _mm256_add_epi8(
            _mm256_shuffle_epi8(rowBase, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)),
            _mm256_and_si256(v, nibble));
        const __m256i bits =
            _mm256_movemask_epi8(inRows) == 0 ? inRows : lowBits(_mm256_xor_si256(v, high));
        const auto others = static_cast<unsigned>(_mm256_movemask_epi8(bits));
        const int whole = others == 0 ? 32 : __builtin_ctz(others);
        if (whole == 0) {
            const std::uint8_t b = in[n];
            if (flags[b] != 0 || outSize - p < 4) break;
            std::memcpy(out + p, utf8 + 4 * b, 4);
            p += utf8[4 * b + 3];
            ++n;
            continue;
        }
        const unsigned prefix = whole == 32 ? ~0u : (1u << whole) - 1;
        const __m256i leads = _mm256_blendv_epi8(v, _mm256_or_si256(lead, _mm256_and_si256(_mm256_srli_epi16(bits, 6), one)), v);
        const __m256i trails = _mm256_or_si256(high, _mm256_and_si256(bits, six));
        const __m256i first = _mm256_unpacklo_epi8(leads, trails);  // characters 0-7 and 16-23
        const __m256i second = _mm256_unpackhi_epi8(leads, trails); // characters 8-15 and 24-31
        const unsigned masks[4] = {upper & 0xFF, upper >> 8 & 0xFF, upper >> 16 & 0xFF, upper >> 24};
        const __m128i groups[4] = {_mm256_castsi256_si128(first), _mm256_castsi256_si128(second),
                                   _mm256_extracti128_si256(first, 1), _mm256_extracti128_si256(second, 1)};
        std::uint8_t* q = out + p;
        for (int g = 0; g < 4; ++g) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_shuffle_epi8(groups[g], expandShuffle(masks[g])));
            q += 8 + __builtin_popcount(masks[g]);
        }
        p += static_cast<std::size_t>(whole + __builtin_popcount(upper & prefix));
        n += static_cast<std::size_t>(whole);
    }
    progress.consumed = n;
    progress.produced = p;
}

void fromUtf8Avx2(const Avx2FromUtf8& tables, const Avx2Direct& direct, const std::uint8_t* in,
                  std::size_t inSize, std::uint8_t* out, std::size_t outSize, Avx2Progress& progress) noexcept {
    const Table128 letters(tables.letters);
    const __m256i belowLead = _mm256_set1_epi8(static_cast<char>(0xC0));
    const __m256i leadD1 = _mm256_set1_epi8(static_cast<char>(0xD1));
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i bit6 = _mm256_set1_epi8(0x40);
    const __m256i six = _mm256_set1_epi8(0x3F);
    std::size_t n = progress.consumed, p = progress.produced;
    std::uint64_t replaced = progress.replaced;
    while (n + 32 <= inSize && outSize - p >= 32) {
        const __m256i v = load(in + n);
        const auto upper = static_cast<unsigned>(_mm256_movemask_epi8(v));
        if (upper == 0) {
            store(out + p, v);
            n += 32, p += 32;
            continue;
        }
        // Continuation bytes 80h-BFh are below C0h as signed bytes; ASCII is not.
        const __m256i isTrail = _mm256_cmpgt_epi8(belowLead, v);
        const __m256i isLead = _mm256_cmpeq_epi8(_mm256_or_si256(v, one), leadD1); // D0h or D1h
        const auto trails = static_cast<unsigned>(_mm256_movemask_epi8(isTrail));
        const auto leads = static_cast<unsigned>(_mm256_movemask_epi8(isLead));
        const __m256i before = _mm256_alignr_epi8(v, _mm256_permute2x128_si256(v, v, 0x08), 15);
        const __m256i index = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(before, 6), bit6), _mm256_and_si256(v, six));
        const __m256i found = letters(index);
        const auto lacking = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(found, _mm256_setzero_si256()), isTrail)));
        // Where the first character the fast path does not take begins: a byte of no known
        // kind, a trail after no lead, a lead before no trail (in the last byte: its trail is
        // in the next vector), a letter the target lacks. Those before it go here, that one
        // to the portable code.
        const unsigned bad = ~(~upper | leads | trails) | (trails & ~(leads << 1)) |
                             ((leads << 1 & ~trails) >> 1) | (leads & 0x80000000u) | ((lacking & leads << 1) >> 1);
        const int whole = bad == 0 ? 32 : __builtin_ctz(bad);
        if (whole == 0) {
            const char32_t c = twoOrThreeBytes(in + n, inSize - n);
            if (c == 0 || c >= direct.directSize) break;
            if (direct.byteOf[c] != 0) {
                out[p++] = direct.byteOf[c];
            } else {
                if (direct.strict || direct.formOf[c] == 0 || outSize - p < 8) break;
                const std::uint8_t* form = direct.forms + 9 * direct.formOf[c];
                std::memcpy(out + p, form + 1, 8);
                p += form[0];
                ++replaced;
            }
            n += c < 0x800 ? 2 : 3;
            continue;
        }
        const __m256i merged = _mm256_blendv_epi8(v, found, isTrail);
        const unsigned keep = ~leads & (whole == 32 ? ~0u : (1u << whole) - 1);
        const unsigned k[4] = {keep & 0xFF, keep >> 8 & 0xFF, keep >> 16 & 0xFF, keep >> 24};
        const __m128i low = _mm_shuffle_epi8(_mm256_castsi256_si128(merged), packShuffle(k[0], k[1]));
        const __m128i high = _mm_shuffle_epi8(_mm256_extracti128_si256(merged, 1), packShuffle(k[2], k[3]));
        std::uint8_t* q = storePacked(out + p, low, static_cast<unsigned>(__builtin_popcount(k[0])),
                                      static_cast<unsigned>(__builtin_popcount(k[1])));
        q = storePacked(q, high, static_cast<unsigned>(__builtin_popcount(k[2])),
                        static_cast<unsigned>(__builtin_popcount(k[3])));
        p = static_cast<std::size_t>(q - out);
        n += static_cast<std::size_t>(whole);
    }
    progress = {n, p, replaced};
}

} // namespace qts
