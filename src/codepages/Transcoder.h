#pragma once

#include "codepages/CodePage.h"
#include "codepages/CodePages.h"
#include "codepages/ByteMapPlan.h"
#include "codepages/TranscoderAvx2.h"
#include "codepages/TranscoderAvx512.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace qts {

// What becomes of a character the target page lacks: its look-alike (counted), a fault, or
// nothing (counted): Omit leaves it out, and with it a byte the source page has no character
// for and bytes that are not UTF-8, as iconv -c does. A UTF-8 sequence cut short by the end
// of the stream is still a fault, as it is for iconv -c.
enum class Unmappable : std::uint8_t { LookAlike, Strict, Omit };

struct TranscodeRule {
    CodePage from;
    CodePage to;
    Unmappable unmappable = Unmappable::LookAlike;
    // The interactive program's rule: only the letters of the source page that are letters of
    // the target change (lettersOnlyMap), every other byte stays. For two single-byte pages.
    bool lettersOnly = false;
    // A byte the single-byte source page has no character for is a fault even with
    // look-alikes: where the page was inferred, such a byte says the inference was wrong.
    bool undefinedFaults = false;
    // The letters a letters-only rule exchanges; the interactive program's keep to Russian.
    std::u32string_view alphabet = cyrillicLetters;
};

enum class TranscodeFaultKind : std::uint8_t {
    Unmappable,    // Strict: the target lacks `character`
    UndefinedByte, // Strict: the source page has no character for the byte (98h of CP1251);
                   // `character` holds the byte's value. (With LookAlike it becomes '?', or
                   // U+FFFD in UTF-8, counted.)
    InvalidUtf8,   // the bytes at `offset` are not UTF-8; `character` holds the first one
    InvalidUtf16,  // the bytes at `offset` are not UTF-16: `character` holds the lone
                   // surrogate, or the byte the stream ends with inside a unit (below 100h)
};

struct TranscodeFault {
    TranscodeFaultKind kind;
    std::size_t offset; // of the first byte of the character, within the block
    char32_t character;
};

// What a stream's blocks so far leave its next block to know: pass the `marks` of a block's
// result on to the next block's place. Only UTF-16 with its byte order mark needs them.
struct StreamMarks {
    bool bigEndian = false;   // UTF-16 in: the byte order mark the stream starts with said so
    bool markPending = false; // UTF-16 out: nothing written yet, the byte order mark still due
};

// Where a block lies in its stream. A byte order mark at the very start is dropped when the
// target is a single-byte page (UTF-16 reads its own, and writes one before its first
// character); a sequence cut short at the end of the stream is invalid, while one at the end
// of any other block is left for the next.
struct BlockPlace {
    bool startsStream = false; // pass true until the first block of which anything was consumed
    bool endsStream = false;
    StreamMarks marks = {};
};

inline constexpr BlockPlace wholeStream{true, true};

struct BlockResult {
    std::size_t consumed;    // input bytes converted, whole characters only
    std::size_t produced;    // output bytes written
    std::uint64_t lookAlikes; // characters replaced by a look-alike (or dropped, invisible ones);
                              // with Omit, characters and bytes left out
    std::optional<TranscodeFault> fault; // set when the conversion stopped at a fault
    StreamMarks marks = {};              // for the next block's place
};

// Which kernels a transcoder runs: the fastest this CPU has (AVX-512, AVX2), the AVX2 ones
// even where it has AVX-512 (to compare them; the portable ones where it lacks AVX2), or the
// portable ones. Each gives the same bytes.
enum class TranscodeKernels : std::uint8_t { Fastest, Avx2, Portable };

// The conversion of blocks from one code page to another. Immutable after construction, so
// one object serves several threads at once; it allocates nothing.
class Transcoder {
public:
    // Throws std::invalid_argument for lettersOnly with UTF-8 or UTF-16 on either side.
    explicit Transcoder(TranscodeRule rule, TranscodeKernels kernels = TranscodeKernels::Fastest);

    const TranscodeRule& rule() const noexcept { return rule_; }

    // Every input byte gives one output byte, whole blocks at a time: two single-byte pages,
    // or one to itself, unless Omit has bytes to leave out. (UTF-8 to UTF-8 checks the text
    // and copies it, but a character cut by the end of a block must wait for the next: it
    // goes through convert.)
    bool sameLength() const noexcept;

    // The most bytes convert can produce from `inputSize` bytes.
    std::size_t maxOutputSize(std::size_t inputSize) const noexcept;

    // Converts `in` into `out` (which must not overlap it). Stops before a fault, before an
    // incomplete sequence at the end of a block that does not end the stream, and before the
    // first character that would not fit in `out` (never when out.size() >= maxOutputSize):
    // `consumed` and `produced` cover exactly what went before.
    BlockResult convert(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                        BlockPlace place) const noexcept;

    // Converts `block` where it lies; for sameLength() only (throws std::logic_error else).
    BlockResult convertInPlace(std::span<std::uint8_t> block) const;

    // The tables the kernels run on, derived from the two pages at construction.
    enum class Path : std::uint8_t { Copy, ByteMap, ToUtf8, FromUtf8, Utf8Check, Utf16 };
    static constexpr std::uint8_t replacedFlag = 1;  // the byte's character becomes a look-alike
    static constexpr std::uint8_t undefinedFlag = 2; // the source page has no character for it
    static constexpr char32_t directLimit = 0x2600;  // every character of the pages lies below

    struct Tables {
        std::array<std::uint8_t, 256> byteMap{};   // ByteMap: what each byte becomes
        std::array<std::uint8_t, 256> byteFlags{}; // ByteMap, ToUtf8: the flags above
        std::array<std::array<std::uint8_t, 4>, 256> utf8{}; // ToUtf8: the bytes, length in [3]
        std::array<std::array<std::uint8_t, 2>, 256> utf16{}; // Utf16 from a single-byte page
        std::array<std::uint8_t, directLimit> byteOfCharacter{}; // single-byte target: 0 where it
                                                                 // lacks a character >= 80h
        // FromUtf8: the look-alikes of the characters below directLimit that have one, resolved
        // for the target once (formOf[c] indexes forms; 0 for none).
        struct Form {
            std::uint8_t length;
            std::uint8_t bytes[8];
        };
        std::array<std::uint16_t, directLimit> formOf{};
        std::array<Form, 512> forms{};
        Avx2ByteMap avx2ByteMap{};
        // ByteMap with no byte flagged and the lower half kept: the AVX2 kernels of ByteMapAvx2.h
        // and a portable loop of their own.
        ByteMapPlan unflagged{};
        Avx2ToUtf8 avx2ToUtf8{};
        Avx512ToUtf8 avx512ToUtf8{};
        Avx512FromUtf8 avx512FromUtf8{};
        Avx2FromUtf8 avx2FromUtf8{};
    };

private:
    void planByteMap();
    void planToUtf8();
    void planFromUtf8();
    void planUtf16();
    BlockResult convertCharacters(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                  BlockPlace place) const noexcept;
    // Every conversion with UTF-16 on either side.
    BlockResult convertUtf16(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                             BlockPlace place) const noexcept;
    // The offset of the first byte of `in` that the source page leaves undefined, or its size.
    std::size_t firstUndefined(std::span<const std::uint8_t> in) const noexcept;

    TranscodeRule rule_;
    Path path_;
    bool avx2_;
    bool avx512_; // with avx2_ for the kernels AVX-512 has none of
    std::uint8_t expansion_; // the most output bytes per input byte
    std::uint8_t markRoom_ = 0; // and before them, a byte order mark's
    bool omitsBytes_ = false; // ByteMap with Omit and bytes to leave out: output may be shorter
    Tables tables_;
    std::array<std::uint8_t, 128> undefinedBytes_{}; // of a single-byte source page
    std::size_t undefinedCount_ = 0;
};

} // namespace qts
