#include "codepages/TranscoderAvx512.h"

#include <immintrin.h>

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
// stream, and `byteOf` says which byte each is, to be kept where the character is longer.
struct Layout {
    alignas(64) std::uint8_t pairs[2][64];
    alignas(64) std::uint8_t triples[3][64];
    alignas(64) std::uint8_t characterOf[3][64];
    alignas(64) std::uint8_t byteOf[3][64];
    std::uint64_t fromThird[3];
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
            l.byteOf[k][at] = static_cast<std::uint8_t>(byte);
            if (byte == 2) l.fromThird[k] |= std::uint64_t{1} << at;
        }
    return l;
}

alignas(64) constexpr Layout layout = makeLayout();

constexpr std::uint64_t evenBits = 0x5555555555555555u, oddBits = 0xAAAAAAAAAAAAAAAAu;

} // namespace

void toUtf8Avx512(const Avx512ToUtf8& tables, const std::uint8_t* in, std::size_t inSize, std::uint8_t* out,
                  std::size_t outSize, Avx2Progress& progress) noexcept {
    const Table128 first(tables.first), second(tables.second), third(tables.third);
    const __m512i threeBytes = _mm512_set1_epi8(static_cast<char>(0xE0)); // the least lead of three
    const __m512i left = _mm512_set1_epi8(static_cast<char>(avx512LeftByte));
    const __m512i one = _mm512_set1_epi8(1);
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
        const __mmask64 replacement = _mm512_mask_cmpeq_epu8_mask(
            _mm512_mask_cmpeq_epu8_mask(_mm512_mask_cmpeq_epu8_mask(longer & taken, leads, _mm512_set1_epi8(static_cast<char>(0xEF))),
                                        seconds, _mm512_set1_epi8(static_cast<char>(0xBF))),
            thirds, _mm512_set1_epi8(static_cast<char>(0xBD)));
        counted += static_cast<unsigned>(__builtin_popcountll(replacement));
        __m512i lengths = _mm512_maskz_mov_epi8(taken, one);
        lengths = _mm512_mask_add_epi8(lengths, upper & taken, lengths, one);
        lengths = _mm512_mask_add_epi8(lengths, longer & taken, lengths, one);
        for (int k = 0; k < 3; ++k) {
            const __m512i characters = load(layout.characterOf[k]);
            __m512i bytes = _mm512_permutex2var_epi8(leads, load(layout.triples[k]), seconds);
            bytes = _mm512_mask_permutexvar_epi8(bytes, layout.fromThird[k], characters, thirds);
            const __mmask64 keep = _mm512_cmpgt_epu8_mask(_mm512_permutexvar_epi8(characters, lengths), load(layout.byteOf[k]));
            store(out + p, _mm512_maskz_compress_epi8(keep, bytes));
            p += static_cast<unsigned>(__builtin_popcountll(keep));
        }
        const auto converted = static_cast<unsigned>(__builtin_popcountll(taken));
        n += converted;
        if (taken != valid) break;
    }
    progress = {n, p, counted};
}

} // namespace qts
