/*
 * Checks block translation for the listed conversion modes against a plain byte-by-byte table
 * lookup. Several routes into the translator are wrapped as functions of one signature, and the
 * parameterised fixture runs the same two tests over each, skipping routes that need AVX2 where
 * the processor has none. A test fills an exactly sized buffer with random content, works out the
 * expected bytes from the untranslated data, translates in place and compares the whole buffer.
 */
#include "codepages/ModeTranslation.h"

#include "TestRandom.h"
#include "codepages/CpuFeatures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <vector>

namespace qts {
namespace {

// The letters-only transcoder of each mode on the given kernels, built once.
const Transcoder& modeTranscoder(ConversionMode mode, TranscodeKernels kernels) {
    static const auto make = [](TranscodeKernels k) {
        std::vector<Transcoder> made;
        // The inclusive bound gives conversionModeCount + 1 entries, so a mode's numeric value
        // serves directly as its index in the vector.
        for (int m = 0; m <= conversionModeCount; ++m)
            made.emplace_back(modeRule(static_cast<ConversionMode>(m)), k);
        return made;
    };
    static const std::vector<Transcoder> fastest = make(TranscodeKernels::Fastest);
    static const std::vector<Transcoder> portable = make(TranscodeKernels::Portable);
    return (kernels == TranscodeKernels::Fastest ? fastest : portable)[static_cast<std::size_t>(mode)];
}

void portableInPlace(ConversionMode mode, std::span<std::uint8_t> block) {
    modeTranscoder(mode, TranscodeKernels::Portable).convertInPlace(block);
}

void fastestInPlace(ConversionMode mode, std::span<std::uint8_t> block) {
    modeTranscoder(mode, TranscodeKernels::Fastest).convertInPlace(block);
}

// Into another buffer, which the kernels fill also where they skip a run below 80h.
void fastestIntoAnother(ConversionMode mode, std::span<std::uint8_t> block) {
    // The block serves as the output here, so its content is copied first and convert() reads from
    // a buffer that it does not write to.
    const std::vector<std::uint8_t> in(block.begin(), block.end());
    const BlockResult result = modeTranscoder(mode, TranscodeKernels::Fastest).convert(in, block, wholeStream);
    EXPECT_EQ(result.produced, block.size());
}

void chosen(ConversionMode mode, std::span<std::uint8_t> block) { translateBlock(mode, block); }

using Translate = void (*)(ConversionMode, std::span<std::uint8_t>);

struct Path {
    const char* name;
    Translate translate;
    bool needsAvx2;
};

constexpr ConversionMode allModes[] = {ConversionMode::None, ConversionMode::DosToWin,
                                       ConversionMode::WinToDos, ConversionMode::DosToKoi8,
                                       ConversionMode::Koi8ToDos};

// Exactly `size` bytes on a 64-byte boundary: a read or write past the end is a heap
// overflow that the address sanitizer catches.
class AlignedBytes {
public:
    // Length 0 at alignment 0 does occur in the tests. One byte is then requested, while bytes()
    // still gives an empty span.
    explicit AlignedBytes(std::size_t size)
        : size_(size),
          data_(static_cast<std::uint8_t*>(::operator new(std::max<std::size_t>(size, 1),
                                                           std::align_val_t{64}))) {}
    // The destructor frees data_, so a copied object would free the same memory a second time.
    AlignedBytes(const AlignedBytes&) = delete;
    AlignedBytes& operator=(const AlignedBytes&) = delete;
    // Memory from the aligned operator new has to go back through the aligned delete with the same
    // alignment, 64.
    ~AlignedBytes() { ::operator delete(data_, std::align_val_t{64}); }

    std::uint8_t* data() { return data_; }
    std::span<std::uint8_t> bytes() { return {data_, size_}; }

private:
    std::size_t size_;
    std::uint8_t* data_;
};

using Random = TestRandom;

// Three kinds of content: any byte; text with Cyrillic letters, spaces and line ends; ASCII
// with a rare upper-half byte, so that whole runs can be skipped.
void fill(std::span<std::uint8_t> bytes, int kind, Random& random) {
    for (std::uint8_t& b : bytes) {
        // One draw serves each byte: its low 8 bits give the value and the bits above them give
        // the chance, 0 to 99.
        const std::uint32_t r = random.next();
        const std::uint32_t chance = (r >> 8) % 100;
        switch (kind) {
        case 0: b = static_cast<std::uint8_t>(r); break;
        // Chances 0 and 1 give a line end, 2 to 14 a space, and the rest set the top bit: a low
        // byte of 41h becomes C1h.
        case 1: b = static_cast<std::uint8_t>(chance < 15 ? (chance < 2 ? '\n' : ' ') : 0x80 | r); break;
        default: b = static_cast<std::uint8_t>(chance == 0 ? 0x80 | r : r & 0x7F); break;
        }
    }
}

// The mode's map, byte by byte: what every kernel must give.
std::vector<std::uint8_t> byteByByte(ConversionMode mode, std::span<const std::uint8_t> in) {
    // The expected map is built from the two code pages and the rule's alphabet, without running a
    // transcoder's conversion.
    const ByteMap map = lettersOnlyMap(sourceCodePage(mode), targetCodePage(mode), modeRule(mode).alphabet);
    std::vector<std::uint8_t> out(in.begin(), in.end());
    for (std::uint8_t& b : out) b = map[b];
    return out;
}

class ModeTranslationPath : public ::testing::TestWithParam<Path> {
protected:
    void SetUp() override {
        if (GetParam().needsAvx2 && !cpuHasAvx2()) GTEST_SKIP() << "this CPU has no AVX2";
    }
};

TEST_P(ModeTranslationPath, MatchesTheMapAtEveryLengthAndAlignment) {
    Random random(2024);
    int failures = 0;
    for (ConversionMode mode : allModes) {
        for (std::size_t length = 0; length <= 300; ++length) {
            for (std::size_t align = 0; align < 64; ++align) {
                // The allocation starts on a 64-byte boundary, so the block lies exactly `align`
                // bytes past one and ends where the allocation ends. With align 5 and length 10,
                // 15 bytes are allocated and offsets 5 to 14 are translated.
                AlignedBytes buffer(align + length);
                fill(buffer.bytes(), static_cast<int>((length + align) % 3), random);
                // The bytes before the block are expected unchanged, so a write ahead of its start
                // shows up as a mismatch.
                std::vector<std::uint8_t> expected(buffer.data(), buffer.data() + align);
                const auto tail = byteByByte(mode, buffer.bytes().subspan(align));
                expected.insert(expected.end(), tail.begin(), tail.end());

                GetParam().translate(mode, buffer.bytes().subspan(align));

                if (!std::equal(expected.begin(), expected.end(), buffer.data())) {
                    ADD_FAILURE() << "mode " << int(mode) << ", length " << length
                                  << ", alignment " << align;
                    // There are 5 * 301 * 64 = 96320 combinations, so the test gives up at the
                    // tenth mismatch to keep the output readable.
                    if (++failures == 10) return;
                }
            }
        }
    }
}

TEST_P(ModeTranslationPath, MatchesTheMapOnLargeBuffers) {
    Random random(7);
    // The second size leaves a remainder after whole 64-byte steps, as 77 = 64 + 13.
    for (std::size_t size : {std::size_t{1} << 20, (std::size_t{1} << 20) + 77}) {
        for (int kind = 0; kind < 3; ++kind) {
            AlignedBytes original(size);
            fill(original.bytes(), kind, random);
            for (ConversionMode mode : allModes) {
                AlignedBytes buffer(size);
                // Translation overwrites its buffer, so each mode starts from a new copy of the
                // same original.
                std::memcpy(buffer.data(), original.data(), size);
                const auto expected = byteByByte(mode, original.bytes());
                GetParam().translate(mode, buffer.bytes());
                EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.data()))
                    << "mode " << int(mode) << ", size " << size << ", content " << kind;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, ModeTranslationPath,
                         ::testing::Values(Path{"Portable", portableInPlace, false},
                                           Path{"Avx2", fastestInPlace, true},
                                           Path{"Avx2IntoAnotherBuffer", fastestIntoAnother, true},
                                           Path{"Chosen", chosen, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qts
