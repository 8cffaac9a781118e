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

    __m512i questionMark = _mm512_set1_epi8('?');
    __m512i questionValue;
    __m512i lostAs;
    bool questionIsByte;
    bool questionIsLost;

    Undoing(const Avx512Undo& tables, Avx512Lost lost) noexcept
        : displacements(tables.displacements), pairValues(tables.pairValues), pairChecks(tables.pairChecks),
          signValues(tables.signValues), signChecks(tables.signChecks),
          questionValue(_mm512_set1_epi8(static_cast<char>(tables.question))),
          lostAs(_mm512_set1_epi8(static_cast<char>(lost.as))), questionIsByte(tables.question >= 0x80),
          questionIsLost(tables.question == avx512LostQuestion && !lost.stops) {}

    // The vector at in + n, undone into out + p; true where it stopped before a character it
    // leaves to the portable code.
    bool step(const std::uint8_t* in, std::uint8_t* out, std::size_t& n, std::size_t& p, std::uint64_t& lost) const noexcept {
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
        // The source bytes must be ASCII and whole characters of two bytes or three: the
        // first that is not (a continuation after no lead, a lead before too few, a character
        // of three bytes written too long or a surrogate) ends the vector, at the start of its
        // character.
        const std::uint64_t within = below(count);
        __m512i bytes = _mm512_maskz_compress_epi8(taken, restored);
        std::uint64_t sourceContinuations = _mm512_cmplt_epi8_mask(bytes, belowLead) & within;
        const std::uint64_t sourceLeads = _mm512_cmple_epu8_mask(_mm512_sub_epi8(bytes, leastLead), leadSpan) & within;
        const std::uint64_t sourceThrees = _mm512_cmple_epu8_mask(_mm512_sub_epi8(bytes, leastThree), threeSpan) & within;
        const std::uint64_t sourceUpper = _mm512_movepi8_mask(bytes) & within;
        const std::uint64_t due = sourceLeads << 1 | sourceThrees << 1 | sourceThrees << 2;
        // "?" where a continuation is due: that continuation, or a lost one after a lead of two.
        std::uint64_t lostContinuations = 0, afterLost = 0;
        if (questionIsByte || questionIsLost) {
            const std::uint64_t questions = _mm512_cmpeq_epi8_mask(bytes, questionMark) & within;
            if (questionIsByte) {
                bytes = _mm512_mask_mov_epi8(bytes, questions & due, questionValue);
                sourceContinuations |= questions & due;
            } else {
                lostContinuations = questions & sourceLeads << 1;
                // The next must surely start a character: no continuation, not "?".
                afterLost = lostContinuations << 1 & (sourceContinuations | questions);
                sourceContinuations |= lostContinuations;
            }
        }
        const std::uint64_t low = _mm512_cmplt_epu8_mask(bytes, lowestHigh); // below A0h
        const std::uint64_t misplaced =
            (_mm512_cmpeq_epi8_mask(bytes, e0) << 1 & low) | (_mm512_cmpeq_epi8_mask(bytes, ed) << 1 & ~low);
        const std::uint64_t sourceWrong = (sourceContinuations ^ due) |
                                          (sourceUpper & ~(sourceContinuations | sourceLeads | sourceThrees)) |
                                          misplaced | afterLost;
        const int sourceWrongAt = lowest(sourceWrong);
        int cut = sourceWrongAt < count ? sourceWrongAt : count;
        // Back to the start of a character the cut is in, or of a lost one the cut follows
        // (what comes after it decides how far it goes).
        if (cut > 0 && (((sourceLeads | sourceThrees) >> (cut - 1)) & 1) != 0) cut -= 1;
        else if (cut > 1 && (((sourceThrees >> (cut - 2)) | (lostContinuations >> (cut - 1))) & 1) != 0) cut -= 2;
        // A character left to the portable code, not one the vector's end cut.
        const bool stopped = stop < 64 || sourceWrongAt < count;
        if (cut > 0) n += static_cast<unsigned>(__builtin_ctzll(_pdep_u64(std::uint64_t{1} << (cut - 1), taken))) + 1;
        const std::uint64_t lostHere = lostContinuations & below(cut);
        if (lostHere != 0) {
            // Each lost character as one byte, at its lead.
            bytes = _mm512_mask_mov_epi8(bytes, lostHere >> 1, lostAs);
            const std::uint64_t kept = below(cut) & ~lostHere;
            _mm512_storeu_si512(out + p, _mm512_maskz_compress_epi8(kept, bytes));
            p += static_cast<unsigned>(__builtin_popcountll(kept));
            lost += static_cast<unsigned>(__builtin_popcountll(lostHere));
        } else {
            _mm512_storeu_si512(out + p, bytes);
            p += static_cast<unsigned>(cut);
        }
        return stopped;
    }
};

} // namespace

bool undoAvx512(const Avx512Undo& tables, Avx512Lost lost, const std::uint8_t* in, std::size_t inSize,
                std::uint8_t* out, std::size_t room, Avx512UndoProgress& progress) noexcept {
    const Undoing undoing(tables, lost);
    std::size_t n = progress.consumed, p = progress.produced;
    std::uint64_t count = progress.lost;
    bool stopped = false;
    while (!stopped && n + 64 <= inSize && p + 64 <= room) stopped = undoing.step(in, out, n, p, count);
    progress = {n, p, count};
    return stopped;
}

void undoApartAvx512(const Avx512Undo& tables, Avx512Lost lost, const std::uint8_t* in, std::uint8_t* out,
                     Avx512UndoPart& first, Avx512UndoPart& second) noexcept {
    const Undoing undoing(tables, lost);
    std::size_t n1 = first.consumed, p1 = first.produced, n2 = second.consumed, p2 = second.produced;
    bool stopped1 = false, stopped2 = false;
    // Both as long as both go on: two vectors whose steps do not wait for each other.
    while (!stopped1 && !stopped2 && n1 + 64 <= first.inEnd && p1 + 64 <= first.room && n2 + 64 <= second.inEnd &&
           p2 + 64 <= second.room) {
        stopped1 = undoing.step(in, out, n1, p1, first.lost);
        stopped2 = undoing.step(in, out, n2, p2, second.lost);
    }
    first.consumed = n1, first.produced = p1, first.stopped = stopped1;
    second.consumed = n2, second.produced = p2, second.stopped = stopped2;
}

} // namespace qts
