// Holds the transcoder, in every direction between the pages, to glibc's iconv and to
// itself, on any bytes:
// - strict: wherever iconv converts the input, the same bytes and no fault; where iconv stops,
//   the same bytes for what went before, and a fault (but for a byte order mark a single-byte
//   page drops, as a UTF-16LE or UTF-16BE one);
// - with look-alikes: where iconv converts the input, the same bytes and no look-alike;
// - between two single-byte pages (letters only too) as many bytes out as in, and no fault
//   with look-alikes;
// - the AVX2 kernels give what the portable code gives, byte for byte and count for count;
// - a block cut anywhere, its unconverted tail carried into the next, gives the same bytes;
//   an output too small stops before a character and holds a prefix of the whole output;
//   converting in place gives what converting into another block gives;
// - nothing is read past the input or written past the output (exact heap blocks, checked
//   by the address sanitizer).
#include "codepages/CodePage.h"
#include "codepages/CodePageCharacters.h"
#include "support/IconvOracle.h"
#include "codepages/Transcoder.h"
#include "codepages/Utf16.h"
#include "fuzz/FuzzInput.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace {

using qts::BlockPlace;
using qts::BlockResult;
using qts::CodePage;
using qts::ExactBlock;
using qts::IconvOracle;
using qts::TranscodeKernels;
using qts::Transcoder;
using qts::TranscodeRule;
using qts::Unmappable;

constexpr const char* fuzzer = "TranscoderFuzz";

// The rule under test, named when a property breaks.
const TranscodeRule* ruleUnderTest = nullptr;

void require(bool condition, const char* what) {
    if (!condition && ruleUnderTest != nullptr) {
        std::fprintf(stderr, "%s: from page %d to page %d, %s%s\n", fuzzer,
                     static_cast<int>(ruleUnderTest->from), static_cast<int>(ruleUnderTest->to),
                     ruleUnderTest->unmappable == Unmappable::Strict ? "strict" : "look-alikes",
                     ruleUnderTest->lettersOnly ? ", letters only" : "");
    }
    qts::require(condition, fuzzer, what);
}

// Every page of the rows: a new row is fuzzed in every direction.
constexpr auto pages = qts::allCodePages;

bool singleByte(CodePage page) { return qts::isSingleByte(page); }

struct Conversion {
    BlockResult result;
    std::vector<std::uint8_t> bytes;
};

bool sameResult(const BlockResult& a, const BlockResult& b) {
    if (a.consumed != b.consumed || a.produced != b.produced || a.lookAlikes != b.lookAlikes ||
        a.fault.has_value() != b.fault.has_value())
        return false;
    return !a.fault || (a.fault->kind == b.fault->kind && a.fault->offset == b.fault->offset &&
                        a.fault->character == b.fault->character);
}

Conversion convert(const Transcoder& transcoder, std::span<const std::uint8_t> in,
                   std::size_t outSize, BlockPlace place) {
    const ExactBlock input(in);
    ExactBlock output(outSize);
    const BlockResult result = transcoder.convert(input.bytes(), output.bytes(), place);
    require(result.consumed <= in.size() && result.produced <= outSize,
            "more consumed or produced than there was");
    const auto written = output.bytes().first(result.produced);
    return {result, {written.begin(), written.end()}};
}

Conversion convertWhole(const Transcoder& transcoder, std::span<const std::uint8_t> in) {
    return convert(transcoder, in, transcoder.maxOutputSize(in.size()), qts::wholeStream);
}

// The fastest kernels and the portable ones under one rule.
struct TranscoderPair {
    explicit TranscoderPair(TranscodeRule rule)
        : fastest(rule, TranscodeKernels::Fastest), portable(rule, TranscodeKernels::Portable) {}
    Transcoder fastest;
    Transcoder portable;
};

Conversion checkKernels(const TranscoderPair& pair, std::span<const std::uint8_t> in) {
    Conversion fast = convertWhole(pair.fastest, in);
    const Conversion portable = convertWhole(pair.portable, in);
    require(sameResult(fast.result, portable.result) && fast.bytes == portable.bytes,
            "the fastest kernels differ from the portable code");
    return fast;
}

void checkSingleByteLength(const TranscodeRule& rule, const Conversion& whole, std::size_t size) {
    if (!singleByte(rule.from) || !singleByte(rule.to)) return;
    if (rule.unmappable == Unmappable::LookAlike) {
        require(!whole.result.fault, "a fault between single-byte pages with look-alikes");
    }
    const std::size_t upTo = whole.result.fault ? whole.result.fault->offset : size;
    require(whole.result.consumed == upTo && whole.result.produced == upTo,
            "not one byte out for each byte in between single-byte pages");
}

bool dropsByteOrderMark(const TranscodeRule& rule, std::span<const std::uint8_t> in) {
    static constexpr std::uint8_t mark[] = {0xEF, 0xBB, 0xBF};
    if (rule.from == CodePage::Utf16Le || rule.from == CodePage::Utf16Be)
        return singleByte(rule.to) && in.size() >= 2 && qts::isByteOrderMark(in.data(), qts::byteOrderOf(rule.from));
    return rule.from == CodePage::Utf8 && singleByte(rule.to) && in.size() >= 3 &&
           std::equal(mark, mark + 3, in.begin());
}

// glibc's UTF-16 writes its byte order mark before it refuses a four-byte UTF-8 form above
// U+10FFFF at the very start; the program writes nothing before a fault there.
bool onlyIconvsByteOrderMark(const TranscodeRule& rule, const std::vector<std::uint8_t>& before,
                             const std::vector<std::uint8_t>& expected) {
    return qts::marksByteOrder(rule.to) && before.empty() && expected == std::vector<std::uint8_t>{0xFF, 0xFE};
}

// glibc's UTF-8 to UTF-8 takes a sequence cut short at the end of the input as converted,
// and drops it; its UTF-8 to UTF-32 refuses it. So a UTF-8 source counts as converted only
// when the latter agrees.
bool glibcReadsAsUtf8(std::span<const std::uint8_t> in) {
    static IconvOracle reader("UTF-8", "UTF-32LE");
    return reader.convert(in).converted;
}

void checkAgainstIconv(const TranscoderPair& pair, const Conversion& whole,
                       std::span<const std::uint8_t> in) {
    const TranscodeRule& rule = pair.fastest.rule();
    static std::vector<std::unique_ptr<IconvOracle>> oracles = [] {
        std::vector<std::unique_ptr<IconvOracle>> made;
        for (CodePage from : pages)
            for (CodePage to : pages) made.push_back(std::make_unique<IconvOracle>(from, to));
        return made;
    }();
    IconvOracle& oracle =
        *oracles[static_cast<std::size_t>(rule.from) * pages.size() +
                 static_cast<std::size_t>(rule.to)];
    const IconvOracle::Result expected = oracle.convert(in);
    if (expected.converted && (rule.from != CodePage::Utf8 || glibcReadsAsUtf8(in))) {
        require(!whole.result.fault && whole.result.consumed == in.size(),
                "a fault where iconv converts");
        require(whole.bytes == expected.bytes, "other bytes than iconv's");
        require(whole.result.lookAlikes == 0, "a look-alike where iconv converts");
        return;
    }
    if (rule.unmappable != Unmappable::Strict || expected.converted) return;
    const auto convertedPart = in.first(expected.stoppedAt);
    if (rule.from == CodePage::Utf8 && !glibcReadsAsUtf8(convertedPart)) return;
    const Conversion before = convertWhole(pair.fastest, convertedPart);
    require(!before.result.fault, "a fault before the place where iconv stops");
    require(before.bytes == expected.bytes || onlyIconvsByteOrderMark(rule, before.bytes, expected.bytes),
            "other bytes than iconv's before it stops");
    require(whole.result.fault || dropsByteOrderMark(rule, in),
            "no fault where iconv stops");
}

void checkCut(const Transcoder& transcoder, const Conversion& whole,
              std::span<const std::uint8_t> in, std::size_t cut) {
    if (whole.result.fault) return;
    const Conversion first = convert(transcoder, in.first(cut), transcoder.maxOutputSize(cut),
                                     BlockPlace{true, false});
    require(!first.result.fault, "a fault in the first part of a block that converts whole");
    if (singleByte(transcoder.rule().from)) {
        require(first.result.consumed == cut, "a single-byte block not converted whole");
    } else {
        require(first.result.consumed + 3 >= cut, "more than a character's tail left");
    }
    const auto rest = in.subspan(first.result.consumed);
    const Conversion second = convert(transcoder, rest, transcoder.maxOutputSize(rest.size()),
                                      BlockPlace{first.result.consumed == 0, true, first.result.marks});
    std::vector<std::uint8_t> joined = first.bytes;
    joined.insert(joined.end(), second.bytes.begin(), second.bytes.end());
    require(!second.result.fault && joined == whole.bytes, "a cut block converts otherwise");
    require(first.result.lookAlikes + second.result.lookAlikes == whole.result.lookAlikes,
            "a cut block counts other look-alikes");
}

void checkShortOutput(const Transcoder& transcoder, const Conversion& whole,
                      std::span<const std::uint8_t> in, std::size_t room) {
    const Conversion part = convert(transcoder, in, room, qts::wholeStream);
    require(part.result.consumed <= whole.result.consumed, "more consumed into less room");
    require(std::equal(part.bytes.begin(), part.bytes.end(), whole.bytes.begin(),
                       whole.bytes.begin() + std::min(whole.bytes.size(), part.bytes.size())) &&
                part.bytes.size() <= whole.bytes.size(),
            "a short output that is no prefix of the whole one");
}

void checkInPlace(const Transcoder& transcoder, const Conversion& whole,
                  std::span<const std::uint8_t> in) {
    if (!transcoder.sameLength()) return;
    ExactBlock block(in);
    const BlockResult result = transcoder.convertInPlace(block.bytes());
    require(sameResult(result, whole.result), "in place converts otherwise");
    require(std::equal(whole.bytes.begin(), whole.bytes.end(), block.bytes().begin()),
            "in place writes other bytes");
}

const std::vector<std::unique_ptr<TranscoderPair>>& everyRule() {
    static const auto pairs = [] {
        std::vector<std::unique_ptr<TranscoderPair>> made;
        for (CodePage from : pages) {
            for (CodePage to : pages) {
                for (Unmappable unmappable : {Unmappable::LookAlike, Unmappable::Strict}) {
                    made.push_back(std::make_unique<TranscoderPair>(
                        TranscodeRule{from, to, unmappable, false}));
                    if (singleByte(from) && singleByte(to)) {
                        made.push_back(std::make_unique<TranscoderPair>(
                            TranscodeRule{from, to, unmappable, true}));
                    }
                }
            }
        }
        return made;
    }();
    return pairs;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    // Where to cut and how much room to give come from the input's last bytes.
    const std::size_t cut = size == 0 ? 0 : data[size - 1] * 7 % (size + 1);
    for (const auto& pair : everyRule()) {
        const Conversion whole = checkKernels(*pair, input);
        const TranscodeRule& rule = pair->fastest.rule();
        ruleUnderTest = &rule;
        checkSingleByteLength(rule, whole, size);
        if (!rule.lettersOnly) checkAgainstIconv(*pair, whole, input);
        checkCut(pair->fastest, whole, input, cut);
        checkCut(pair->portable, whole, input, cut);
        checkShortOutput(pair->fastest, whole, input, cut);
        checkInPlace(pair->fastest, whole, input);
    }
    return 0;
}
