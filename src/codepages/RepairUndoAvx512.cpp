#include "codepages/RepairUndoAvx512.h"

#include <immintrin.h>

namespace qts {

namespace {

inline __m512i load(const std::uint8_t* p) noexcept { return _mm512_loadu_si512(p); }

// A table of 128 bytes in two vectors, looked up by bits 0 to 6 of each index byte.
struct Table128 {
    __m512i low, high;

    explicit Table128(const std::uint8_t* t) noexcept : low(load(t)), high(load(t + 64)) {}

    __m512i operator()(__m512i index) const noexcept { return _mm512_permutex2var_epi8(low, index, high); }
};

// For vpermi2b of a zero vector and this one: each byte finds the one before it (0 for the
// first, which no character looked up needs: a vector starts at a character).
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

// The bits below `n`, 0 to 64.
inline std::uint64_t below(int n) noexcept { return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1; }

// The tables and constants, and one vector undone.
struct Undoing {
    Table128 displacements, pairValues, pairChecks, signValues, signChecks;
    __m512i before = load(byteBefore.index);
    __m512i zero = _mm512_setzero_si512();
    __m512i belowLead = _mm512_set1_epi8(static_cast<char>(0xC0)); // continuations are below, signed
    __m512i leastLead = _mm512_set1_epi8(static_cast<char>(0xC2));
    __m512i leadSpan = _mm512_set1_epi8(0xDF - 0xC2);
    __m512i signLead = _mm512_set1_epi8(static_cast<char>(0xE2));
    __m512i leastThree = _mm512_set1_epi8(static_cast<char>(0xE0));
    __m512i threeSpan = _mm512_set1_epi8(0xEF - 0xE0);
    __m512i lowestHigh = _mm512_set1_epi8(static_cast<char>(0xA0));
    __m512i e0 = _mm512_set1_epi8(static_cast<char>(0xE0));
    __m512i ed = _mm512_set1_epi8(static_cast<char>(0xED));

    explicit Undoing(const Avx512Undo& tables) noexcept
        : displacements(tables.displacements), pairValues(tables.pairValues), pairChecks(tables.pairChecks),
          signValues(tables.signValues), signChecks(tables.signChecks) {}

    // The vector at in + n, undone into out + p; true where it stopped before a character it
    // leaves to the portable code.
    bool step(const std::uint8_t* in, std::uint8_t* out, std::size_t& n, std::size_t& p) const noexcept {
        const __m512i v = load(in + n);
        const std::uint64_t upper = _mm512_movepi8_mask(v);
        const std::uint64_t nul = _mm512_testn_epi8_mask(v, v);
        if ((upper | nul) == 0) {
            _mm512_storeu_si512(out + p, v);
            n += 64, p += 64;
            return false;
    }
    // The damaged characters: ASCII, a lead of two bytes and its continuation, E2h and
    // its two. Anything else, or a continuation out of place, stops the vector there.
    const std::uint64_t continuations = _mm512_cmplt_epi8_mask(v, belowLead);
    const std::uint64_t leads = _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, leastLead), leadSpan);
    const std::uint64_t signs = _mm512_cmpeq_epi8_mask(v, signLead);
    const std::uint64_t ascii = ~upper;
    const std::uint64_t wrong = (continuations ^ (leads << 1 | signs << 1 | signs << 2)) |
                                (upper & ~(continuations | leads | signs)) | nul;
    // Each character is looked up at its last byte; one that goes on past the vector has
    // none in it.
    const std::uint64_t signEnds = signs << 2;
    const std::uint64_t ends = ascii | leads << 1 | signEnds;
    const __m512i previous = _mm512_permutex2var_epi8(zero, before, v);
    // The entry: the displacement of the block of the byte before, plus the last byte's
    // six bits (the bits 0-6 of the sum; a continuation's bit 6 is 0).
    const __m512i slot = _mm512_add_epi8(displacements(previous), v);
    const __m512i value = _mm512_mask_blend_epi8(signEnds, pairValues(slot), signValues(slot));
    const __m512i owner = _mm512_mask_blend_epi8(signEnds, pairChecks(slot), signChecks(slot));
    const std::uint64_t found = _mm512_cmpeq_epi8_mask(owner, previous);
    const __m512i restored = _mm512_mask_blend_epi8(ascii, value, v);
    const int wrongAt = lowest(wrong), unknownAt = lowest(ends & ~(ascii | found));
    const int stop = wrongAt < unknownAt ? wrongAt : unknownAt;
    const std::uint64_t taken = ends & below(stop);
    const int count = __builtin_popcountll(taken);
    const __m512i bytes = _mm512_maskz_compress_epi8(taken, restored);
    // The source bytes must be ASCII and whole characters of two bytes or three: the
    // first that is not (a continuation after no lead, a lead before too few, a character
    // of three bytes written too long or a surrogate) ends the vector, at the start of its
    // character.
    const std::uint64_t within = below(count);
    const std::uint64_t sourceContinuations = _mm512_cmplt_epi8_mask(bytes, belowLead) & within;
    const std::uint64_t sourceLeads = _mm512_cmple_epu8_mask(_mm512_sub_epi8(bytes, leastLead), leadSpan) & within;
    const std::uint64_t sourceThrees = _mm512_cmple_epu8_mask(_mm512_sub_epi8(bytes, leastThree), threeSpan) & within;
    const std::uint64_t sourceUpper = _mm512_movepi8_mask(bytes) & within;
    const std::uint64_t low = _mm512_cmplt_epu8_mask(bytes, lowestHigh); // below A0h
    const std::uint64_t misplaced =
        (_mm512_cmpeq_epi8_mask(bytes, e0) << 1 & low) | (_mm512_cmpeq_epi8_mask(bytes, ed) << 1 & ~low);
    const std::uint64_t sourceWrong = (sourceContinuations ^ (sourceLeads << 1 | sourceThrees << 1 | sourceThrees << 2)) |
                                      (sourceUpper & ~(sourceContinuations | sourceLeads | sourceThrees)) | misplaced;
    const int sourceWrongAt = lowest(sourceWrong);
    int cut = sourceWrongAt < count ? sourceWrongAt : count;
    // Back to the start of a character the cut is in.
    if (cut > 0 && (((sourceLeads | sourceThrees) >> (cut - 1)) & 1) != 0) cut -= 1;
    else if (cut > 1 && ((sourceThrees >> (cut - 2)) & 1) != 0) cut -= 2;
    // A character left to the portable code, not one the vector's end cut.
    const bool stopped = stop < 64 || sourceWrongAt < count;
    _mm512_storeu_si512(out + p, bytes);
    p += static_cast<unsigned>(cut);
    if (cut > 0) n += static_cast<unsigned>(__builtin_ctzll(_pdep_u64(std::uint64_t{1} << (cut - 1), taken))) + 1;
    return stopped;
    }
};

} // namespace

bool undoAvx512(const Avx512Undo& tables, const std::uint8_t* in, std::size_t inSize, std::uint8_t* out,
                std::size_t room, Avx512UndoProgress& progress) noexcept {
    const Undoing undoing(tables);
    std::size_t n = progress.consumed, p = progress.produced;
    bool stopped = false;
    while (!stopped && n + 64 <= inSize && p + 64 <= room) stopped = undoing.step(in, out, n, p);
    progress = {n, p};
    return stopped;
}

void undoAvx512Apart(const Avx512Undo& tables, const std::uint8_t* in, std::uint8_t* out, Avx512UndoPart& first,
                     Avx512UndoPart& second) noexcept {
    const Undoing undoing(tables);
    std::size_t n1 = first.consumed, p1 = first.produced, n2 = second.consumed, p2 = second.produced;
    bool stopped1 = false, stopped2 = false;
    // Both as long as both go on: two vectors whose steps do not wait for each other.
    while (!stopped1 && !stopped2 && n1 + 64 <= first.inEnd && p1 + 64 <= first.room && n2 + 64 <= second.inEnd &&
           p2 + 64 <= second.room) {
        stopped1 = undoing.step(in, out, n1, p1);
        stopped2 = undoing.step(in, out, n2, p2);
    }
    first.consumed = n1, first.produced = p1, first.stopped = stopped1;
    second.consumed = n2, second.produced = p2, second.stopped = stopped2;
}

} // namespace qts
