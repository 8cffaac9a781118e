/*
 * Checks three block translators against translateByte, which serves as the reference for every
 * mode and input. Each test fills a 64-byte aligned buffer with pseudo-random content, computes
 * the expected bytes one at a time, then runs the translator in place and compares. One test
 * sweeps short lengths and start offsets, the other runs buffers of a mebibyte and more. The suite
 * is instantiated once per Path, and the fixture skips a path that the CPU cannot run.
 */
#include "codepages/BlockTranslator.h"

#include "codepages/ByteMaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <vector>

namespace qts {
namespace {

using Translate = void (*)(ConversionMode, std::span<std::uint8_t>) noexcept;

// One translator under test. The name becomes the suffix of the test name, and needsAvx2 makes
// SetUp ask the CPU before the translator is called.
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
    // A size of 0 still allocates one byte, while bytes() reports an empty span.
    explicit AlignedBytes(std::size_t size)
        : size_(size),
          data_(static_cast<std::uint8_t*>(::operator new(std::max<std::size_t>(size, 1),
                                                           std::align_val_t{64}))) {}
    // The object owns its block, so a copy would free the same memory twice.
    AlignedBytes(const AlignedBytes&) = delete;
    AlignedBytes& operator=(const AlignedBytes&) = delete;
    // Memory from the aligned operator new must go back through the delete that takes the same
    // alignment.
    ~AlignedBytes() { ::operator delete(data_, std::align_val_t{64}); }

    std::uint8_t* data() { return data_; }
    std::span<std::uint8_t> bytes() { return {data_, size_}; }

private:
    std::size_t size_;
    std::uint8_t* data_;
};

// A small fast generator: the tests draw tens of millions of bytes, also in debug builds.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    // A xorshift step. A state of 0 would stay 0 for good, so seeds must be nonzero. The result is
    // bits 16 to 47 of the state.
    std::uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<std::uint32_t>(state_ >> 16);
    }

private:
    std::uint64_t state_;
};

// Three kinds of content: any byte; text with Cyrillic letters, spaces and line ends; ASCII
// with a rare upper-half byte, so that whole runs can be skipped.
void fill(std::span<std::uint8_t> bytes, int kind, Random& random) {
    for (std::uint8_t& b : bytes) {
        const std::uint32_t r = random.next();
        // The percentage comes from the bits above the low byte, so it does not depend on the byte
        // value taken from r. With r = 0x6441, chance is 100 % 100 = 0, and the default kind
        // yields 0x80 | 0x41 = 0xC1.
        const std::uint32_t chance = (r >> 8) % 100;
        switch (kind) {
        case 0: b = static_cast<std::uint8_t>(r); break;
        case 1: b = static_cast<std::uint8_t>(chance < 15 ? (chance < 2 ? '\n' : ' ') : 0x80 | r); break;
        default: b = static_cast<std::uint8_t>(chance == 0 ? 0x80 | r : r & 0x7F); break;
        }
    }
}

// Works on a copy, so the input keeps its original bytes.
std::vector<std::uint8_t> byteByByte(ConversionMode mode, std::span<const std::uint8_t> in) {
    std::vector<std::uint8_t> out(in.begin(), in.end());
    for (std::uint8_t& b : out) b = translateByte(mode, b);
    return out;
}

class BlockTranslatorPath : public ::testing::TestWithParam<Path> {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so no AVX2 instruction is reached on a
        // CPU without it.
        if (GetParam().needsAvx2 && !cpuHasAvx2()) GTEST_SKIP() << "this CPU has no AVX2";
    }
};

TEST_P(BlockTranslatorPath, MatchesTranslateByteAtEveryLengthAndAlignment) {
    Random random(2024);
    int failures = 0;
    for (ConversionMode mode : allModes) {
        for (std::size_t length = 0; length <= 300; ++length) {
            for (std::size_t align = 0; align < 64; ++align) {
                // The block starts on a 64-byte boundary, so the translated part starts exactly
                // align bytes past one. With align 5 and length 40 the block has 45 bytes, and the
                // translator gets bytes 5 to 44.
                AlignedBytes buffer(align + length);
                fill(buffer.bytes(), static_cast<int>((length + align) % 3), random);
                // The bytes before the start are expected unchanged, which exposes a write in
                // front of the span. All this must be built before the call, which overwrites the
                // buffer.
                std::vector<std::uint8_t> expected(buffer.data(), buffer.data() + align);
                const auto tail = byteByByte(mode, buffer.bytes().subspan(align));
                expected.insert(expected.end(), tail.begin(), tail.end());

                GetParam().translate(mode, buffer.bytes().subspan(align));

                if (!std::equal(expected.begin(), expected.end(), buffer.data())) {
                    ADD_FAILURE() << "mode " << int(mode) << ", length " << length
                                  << ", alignment " << align;
                    // A broken translator could fail in tens of thousands of combinations, so ten
                    // reports end the test.
                    if (++failures == 10) return;
                }
            }
        }
    }
}

TEST_P(BlockTranslatorPath, MatchesTranslateByteOnLargeBuffers) {
    Random random(7);
    // The extra 77 bytes are two 32-byte blocks and 13 bytes more, so the second size ends in a
    // partial block.
    for (std::size_t size : {std::size_t{1} << 20, (std::size_t{1} << 20) + 77}) {
        for (int kind = 0; kind < 3; ++kind) {
            AlignedBytes original(size);
            fill(original.bytes(), kind, random);
            for (ConversionMode mode : allModes) {
                // Translation is in place, so each mode needs a fresh copy of the original.
                AlignedBytes buffer(size);
                std::memcpy(buffer.data(), original.data(), size);
                const auto expected = byteByByte(mode, original.bytes());
                GetParam().translate(mode, buffer.bytes());
                EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.data()))
                    << "mode " << int(mode) << ", size " << size << ", content " << kind;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, BlockTranslatorPath,
                         ::testing::Values(Path{"Portable", translateBlockPortable, false},
                                           Path{"Avx2", translateBlockAvx2, true},
                                           Path{"Chosen", translateBlock, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qts
