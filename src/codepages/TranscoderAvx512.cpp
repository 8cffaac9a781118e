#include "codepages/TranscoderAvx512.h"

#include "codepages/DirectCharacter.h"
#include "codepages/Utf8.h"

#include <immintrin.h>

#include <cstring>

namespace qts {

namespace {

inline __m512i load(const std::uint8_t* p) noexcept { return _mm512_loadu_si512(p); }

inline void store(std::uint8_t* p, __m512i v) noexcept { _mm512_storeu_si512(p, v); }

// A table of 128 bytes in two vectors, looked up by bits 0 to 6 of each index byte.
struct Table128 {
    __m512i low, high;

    explicit Table128(const std::uint8_t* t) noexcept : low(load(t)), high(load(t + 64)) {}

    __m512i operator()(__m512i index) const noexcept { return _mm512_permutex2var_epi8(low, index, high); }

    // Only where `where` is set; elsewhere the index stays.
    __m512i operator()(__m512i index, __mmask64 where) const noexcept {
        return _mm512_mask2_permutex2var_epi8(low, index, where, high);
    }
};

// The indexes and masks that lay 64 characters out in order, each one byte, two or three.
// The pairs: byte 2j of the first vector is character j's first byte (index j of the first
// stream), byte 2j + 1 its second (index 64 + j, of the second stream); the second vector
// the same for characters 32 to 63. The triples: byte g of the 192 is byte g % 3 of
// character g / 3, in three vectors; `fromThird` marks the third bytes, taken from the third
// stream. Which of them are kept: for byte r of the characters in vector k, the bits of a mask
// of characters from `spreadFrom[k][r]` on, deposited (pdep) at `spreadTo[k][r]`.
struct Layout {
    alignas(64) std::uint8_t pairs[2][64];
    alignas(64) std::uint8_t triples[3][64];
    alignas(64) std::uint8_t characterOf[3][64];
    std::uint64_t fromThird[3];
    int spreadFrom[3][3];
    std::uint64_t spreadTo[3][3];
};

constexpr Layout makeLayout() noexcept {
    Layout l{};
    for (int half = 0; half < 2; ++half)
        for (int j = 0; j < 32; ++j) {
            l.pairs[half][2 * j] = static_cast<std::uint8_t>(32 * half + j);
            l.pairs[half][2 * j + 1] = static_cast<std::uint8_t>(64 + 32 * half + j);
        }
    for (int k = 0; k < 3; ++k)
        for (int at = 0; at < 64; ++at) {
            const int g = 64 * k + at, character = g / 3, byte = g % 3;
            l.triples[k][at] = static_cast<std::uint8_t>(byte == 1 ? 64 + character : character);
            l.characterOf[k][at] = static_cast<std::uint8_t>(character);
            if (byte == 2) l.fromThird[k] |= std::uint64_t{1} << at;
            if (at < 3) l.spreadFrom[k][byte] = character; // the first of each byte in the vector
            l.spreadTo[k][byte] |= std::uint64_t{1} << at;
        }
    return l;
}

alignas(64) constexpr Layout layout = makeLayout();

constexpr std::uint64_t evenBits = 0x5555555555555555u, oddBits = 0xAAAAAAAAAAAAAAAAu;

// For vpermi2b of the vector before and this one: each byte finds the one before it.
constexpr auto makeBefore() noexcept {
    struct {
        alignas(64) std::uint8_t index[64];
    } b{};
    for (int i = 0; i < 64; ++i) b.index[i] = static_cast<std::uint8_t>(63 + i);
    return b;
}

alignas(64) constexpr auto byteBefore = makeBefore();

// The position of the lowest set bit, 64 for none. (Not std::min and the like: a template
// this file instantiated could be linked into code meant for every CPU.)
inline int lowest(std::uint64_t bits) noexcept { return bits == 0 ? 64 : __builtin_ctzll(bits); }

} // namespace

void toUtf8Avx512(const Avx512ToUtf8& tables, const std::uint8_t* in, std::size_t inSize, std::uint8_t* out,
                  std::size_t outSize, Avx2Progress& progress) noexcept {
    const Table128 first(tables.first), second(tables.second), third(tables.third);
    const __m512i threeBytes = _mm512_set1_epi8(static_cast<char>(0xE0)); // the least lead of three
    const __m512i left = _mm512_set1_epi8(static_cast<char>(avx512LeftByte));
    std::size_t n = progress.consumed, p = progress.produced;
    std::uint64_t counted = progress.replaced;
    // Each round converts 64 bytes, or the fewer left at the end, into 192 at most.
    while (n < inSize && outSize - p >= 192) {
        const std::size_t rest = inSize - n;
        const __mmask64 valid = rest >= 64 ? ~__mmask64{0} : (__mmask64{1} << rest) - 1;
        const __m512i v = rest >= 64 ? load(in + n) : _mm512_maskz_loadu_epi8(valid, in + n);
        const __mmask64 upper = _mm512_movepi8_mask(v);
        if (upper == 0 && rest >= 64) {
            store(out + p, v);
            n += 64, p += 64;
            continue;
        }
        // ASCII stays as it is in the first stream.
        const __m512i leads = first(v, upper);
        const __m512i seconds = second(v);
        const __mmask64 longer = _mm512_cmpge_epu8_mask(leads, threeBytes); // three bytes, or left
        if (longer == 0 && rest >= 64) {
            // Every character one byte or two: in pairs, keeping the second byte of the two.
            const auto low = static_cast<std::uint32_t>(upper), high = static_cast<std::uint32_t>(upper >> 32);
            const __mmask64 keepLow = _pdep_u64(low, oddBits) | evenBits, keepHigh = _pdep_u64(high, oddBits) | evenBits;
            const __m512i pairsLow = _mm512_permutex2var_epi8(leads, load(layout.pairs[0]), seconds);
            const __m512i pairsHigh = _mm512_permutex2var_epi8(leads, load(layout.pairs[1]), seconds);
            store(out + p, _mm512_maskz_compress_epi8(keepLow, pairsLow));
            p += 32 + static_cast<unsigned>(__builtin_popcount(low));
            store(out + p, _mm512_maskz_compress_epi8(keepHigh, pairsHigh));
            p += 32 + static_cast<unsigned>(__builtin_popcount(high));
            n += 64;
            continue;
        }
        // The characters before the first byte left to the portable code, each one byte,
        // two or three, in triples.
        const __mmask64 stops = _mm512_mask_cmpeq_epu8_mask(longer, leads, left);
        const __mmask64 taken = valid & ((stops & (~stops + 1)) - 1);
        const __m512i thirds = third(v);
        // U+FFFD (EF BF BD), which no page has as a character: an undefined byte, counted.
        const __mmask64 replacement = _mm512_mask_cmpeq_epu8_mask(
            _mm512_mask_cmpeq_epu8_mask(_mm512_mask_cmpeq_epu8_mask(longer & taken, leads, _mm512_set1_epi8(static_cast<char>(0xEF))),
                                        seconds, _mm512_set1_epi8(static_cast<char>(0xBF))),
            thirds, _mm512_set1_epi8(static_cast<char>(0xBD)));
        counted += static_cast<unsigned>(__builtin_popcountll(replacement));
        // Byte r of a character is kept where it has more than r bytes.
        const std::uint64_t longerThan[3] = {taken, upper & taken, longer & taken};
        for (int k = 0; k < 3; ++k) {
            __m512i bytes = _mm512_permutex2var_epi8(leads, load(layout.triples[k]), seconds);
            bytes = _mm512_mask_permutexvar_epi8(bytes, layout.fromThird[k], load(layout.characterOf[k]), thirds);
            std::uint64_t keep = 0;
            for (int r = 0; r < 3; ++r) keep |= _pdep_u64(longerThan[r] >> layout.spreadFrom[k][r], layout.spreadTo[k][r]);
            store(out + p, _mm512_maskz_compress_epi8(keep, bytes));
            p += static_cast<unsigned>(__builtin_popcountll(keep));
        }
        // Where nothing stops it, the next round's load waits on no lookup.
        if (stops == 0) {
            n += rest >= 64 ? 64 : rest;
            continue;
        }
        n += static_cast<unsigned>(__builtin_popcountll(taken));
        break;
    }
    progress = {n, p, counted};
}

void fromUtf8Avx512(const Avx512FromUtf8& tables, const Avx2Direct& direct, const std::uint8_t* in,
                    std::size_t inSize, std::uint8_t* out, std::size_t outSize, Avx2Progress& progress) noexcept {
    const Table128 letters(tables.letters);
    const __m512i belowLead = _mm512_set1_epi8(static_cast<char>(0xC0));
    const __m512i leadD1 = _mm512_set1_epi8(static_cast<char>(0xD1));
    const __m512i one = _mm512_set1_epi8(1);
    const __m512i sixBits = _mm512_set1_epi8(0x3F);
    const __m512i before = load(byteBefore.index);
    std::size_t n = progress.consumed, p = progress.produced;
    std::uint64_t replaced = progress.replaced;
    // A lead in a vector's last byte is written with its trail, the first byte of the next.
    __m512i previous = _mm512_setzero_si512();
    std::uint64_t carried = 0; // 1 for a lead at the end of the vector before
    while (n + 64 <= inSize && outSize - p >= 64) {
        const __m512i v = load(in + n);
        const __mmask64 upper = _mm512_movepi8_mask(v);
        if ((upper | carried) == 0) {
            store(out + p, v);
            n += 64, p += 64;
            continue;
        }
        // Continuation bytes 80h-BFh are below C0h as signed bytes; ASCII is not.
        const __mmask64 trails = _mm512_cmplt_epi8_mask(v, belowLead);
        const __mmask64 leads = _mm512_cmpeq_epi8_mask(_mm512_or_si512(v, one), leadD1); // D0h or D1h
        // The letter of a trail: bit 6 from its lead (D1h), bits 0 to 5 its own.
        const __m512i leadBit = _mm512_slli_epi16(_mm512_permutex2var_epi8(previous, before, v), 6);
        const __m512i found = letters(_mm512_ternarylogic_epi32(sixBits, v, leadBit, 0xCA)); // sixBits ? v : leadBit
        const __mmask64 lacking = _mm512_testn_epi8_mask(found, found);
        const __m512i merged = _mm512_mask_blend_epi8(trails, v, found);
        // Where the first character the vector form does not take begins (-1 for the carried
        // lead): a byte of no known kind or a trail after no lead begins one; a lead before no
        // trail, or before a letter the target lacks, one byte earlier.
        const std::uint64_t afterLead = leads << 1 | carried;
        const std::uint64_t beginsHere = (upper & ~(leads | trails)) | (trails & ~afterLead);
        const std::uint64_t beginsBefore = (afterLead & ~trails) | (lacking & afterLead);
        const int here = lowest(beginsHere), earlier = beginsBefore == 0 ? 64 : lowest(beginsBefore) - 1;
        const int end = here < earlier ? here : earlier;
        const std::uint64_t keep = ~leads & (end >= 64 ? ~std::uint64_t{0} : end <= 0 ? 0 : (std::uint64_t{1} << end) - 1);
        store(out + p, _mm512_maskz_compress_epi8(keep, merged));
        p += static_cast<unsigned>(__builtin_popcountll(keep));
        if (end == 64) {
            carried = leads >> 63;
            previous = v;
            n += 64;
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
