#include "codepages/Transcoder.h"

#include "support/IconvOracle.h"
#include "TranscodeTestSupport.h"
#include "codepages/CodePageCharacters.h"
#include "TestRandom.h"
#include "codepages/CpuFeatures.h"

#include <gtest/gtest.h>

#include <thread>

namespace qts {
namespace {

using Random = TestRandom;

// Cyrillic text in `page`: letters and spaces mostly, some ASCII, and now and then any other
// character of the page (box drawing, signs); with `noise`, also any byte at all (in UTF-8,
// broken sequences; in UTF-16, lone surrogates and characters beyond the BMP).
std::vector<std::uint8_t> text(CodePage page, std::size_t characters, bool noise, Random& random) {
    std::vector<std::uint8_t> out;
    const bool unicode = !isSingleByte(page);
    auto put = [&](char32_t c) {
        if (page == CodePage::Utf8) {
            const std::string s = utf8Of(c);
            out.insert(out.end(), s.begin(), s.end());
        } else if (isUtf16(page)) {
            const std::vector<std::uint8_t> units = utf16Of(page, c);
            out.insert(out.end(), units.begin(), units.end());
        } else {
            out.push_back(static_cast<std::uint8_t>(byteOf(page, c)));
        }
    };
    for (std::size_t i = 0; i < characters; ++i) {
        const std::uint32_t r = random.below(1000);
        if (r < 780) {
            // Any Cyrillic letter the page has, else a Russian one, which every page has.
            const char32_t c = cyrillicLetters[random.below(static_cast<std::uint32_t>(cyrillicLetters.size()))];
            put(unicode || byteOf(page, c) >= 0
                    ? c
                    : russianLetters[random.below(static_cast<std::uint32_t>(russianLetters.size()))]);
        } else if (r < 930) {
            put(r < 900 ? U' ' : U",.\n-"[r % 4]);
        } else if (r < 975) {
            put(U'!' + random.below(94));
        } else if (r < 995 || !noise) {
            const CodePage from = singleBytePages[random.below(static_cast<std::uint32_t>(singleBytePages.size()))];
            const char32_t c = characterOf(from, static_cast<std::uint8_t>(0x80 + random.below(128)));
            if (c == noCharacter) continue;
            if (unicode || byteOf(page, c) >= 0) put(c);
            else out.push_back(static_cast<std::uint8_t>(0x80 + random.below(128)));
        } else if (isUtf16(page)) {
            const char16_t lone = static_cast<char16_t>(0xD800 + random.below(0x800));
            if (random.below(2) == 0) put(U'\U0001F600' + random.below(64));
            else out.insert(out.end(), {static_cast<std::uint8_t>(lone & 0xFF), static_cast<std::uint8_t>(lone >> 8)});
        } else if (page == CodePage::Utf8) {
            const std::uint8_t broken[] = {0x80, 0xBF, 0xC0, 0xD0, 0xE0, 0xED, 0xF4, 0xFF};
            out.push_back(broken[random.below(8)]);
        } else {
            out.push_back(static_cast<std::uint8_t>(random.next()));
        }
    }
    return out;
}

void expectSame(const Converted& a, const Converted& b) {
    EXPECT_EQ(a.result.consumed, b.result.consumed);
    EXPECT_EQ(a.result.produced, b.result.produced);
    EXPECT_EQ(a.result.lookAlikes, b.result.lookAlikes);
    ASSERT_EQ(a.result.fault.has_value(), b.result.fault.has_value());
    if (a.result.fault) {
        EXPECT_EQ(a.result.fault->kind, b.result.fault->kind);
        EXPECT_EQ(a.result.fault->offset, b.result.fault->offset);
        EXPECT_EQ(a.result.fault->character, b.result.fault->character);
    }
    EXPECT_EQ(a.bytes, b.bytes);
}

// The vector kernels, each forced where the CPU has faster ones, against the portable code.
struct VectorKernels {
    const char* name;
    TranscodeKernels kernels;
    bool (*available)() noexcept;
    std::size_t width; // bytes a vector takes
};

void PrintTo(const VectorKernels& k, std::ostream* os) { *os << k.name; }

class TranscoderVectorKernels : public testing::TestWithParam<VectorKernels> {
protected:
    void SetUp() override {
        if (!GetParam().available()) GTEST_SKIP() << "this CPU has no " << GetParam().name;
    }
};

INSTANTIATE_TEST_SUITE_P(Kernels, TranscoderVectorKernels,
                         testing::Values(VectorKernels{"AVX2", TranscodeKernels::Avx2, cpuHasAvx2, 32},
                                         VectorKernels{"AVX512", TranscodeKernels::Fastest, cpuHasAvx512, 64}),
                         [](const testing::TestParamInfo<VectorKernels>& info) { return std::string(info.param.name); });

// The vector kernels and the portable code give the same bytes, counts and faults, at every
// length and alignment, with room to spare or too little, in every direction.
TEST_P(TranscoderVectorKernels, AgreeWithPortableOnRandomText) {
    Random random(2026);
    for (CodePage from : everyPage) {
        for (CodePage to : everyPage) {
            for (Unmappable u : {Unmappable::LookAlike, Unmappable::Strict, Unmappable::Omit}) {
                const Transcoder fast({from, to, u}, GetParam().kernels);
                const Transcoder portable({from, to, u}, TranscodeKernels::Portable);
                for (int round = 0; round < 60; ++round) {
                    const bool noise = round % 3 == 0;
                    const std::size_t characters = round < 40 ? random.below(200) : 1000 + random.below(4000);
                    const std::vector<std::uint8_t> all = text(from, characters + 2 * GetParam().width, noise, random);
                    const std::size_t skew = random.below(static_cast<std::uint32_t>(GetParam().width));
                    const std::span<const std::uint8_t> in = std::span(all).subspan(skew);
                    const bool ends = round % 2 == 0;
                    const BlockPlace place{round % 4 == 0, ends};
                    SCOPED_TRACE(std::string(IconvOracle::name(from)) + " to " + IconvOracle::name(to) +
                                 (u == Unmappable::Strict ? " strict" : u == Unmappable::Omit ? " omit" : "") +
                                 ", round " + std::to_string(round));
                    expectSame(convertWhole(fast, in, place), convertWhole(portable, in, place));
                    // Too little room: both stop on the same character.
                    const std::size_t room = random.below(static_cast<std::uint32_t>(in.size() + 1));
                    std::vector<std::uint8_t> a(room), b(room);
                    const BlockResult ra = fast.convert(in, a, place), rb = portable.convert(in, b, place);
                    EXPECT_EQ(ra.consumed, rb.consumed);
                    ASSERT_EQ(ra.produced, rb.produced);
                    EXPECT_TRUE(std::equal(a.begin(), a.begin() + ra.produced, b.begin()));
                }
            }
        }
    }
}

// Where one vector ends and the next begins the kernels carry a character over: a letter
// cut in two, and after it a character the vectors do not take, at every offset of three
// vectors and either alignment of the letters.
TEST_P(TranscoderVectorKernels, AgreeWithPortableAcrossVectorBoundaries) {
    const std::size_t span = 3 * GetParam().width, length = span + 64;
    const std::vector<std::vector<std::uint8_t>> utf8Pieces = {
        {0xD0}, {0xD1, 'a'}, {0x80}, {0xD0, 0xD0}, {0xE2, 0x80, 0x94}, {0xC2, 0xAB}, {0xD1, 0x94}, {0xD0, 0x87}, {'!'}, {0xF0, 0x9F, 0x98, 0x80}};
    for (CodePage from : everyPage) {
        if (isUtf16(from)) continue; // no vectors read UTF-16
        std::vector<std::vector<std::uint8_t>> pieces = utf8Pieces;
        if (from != CodePage::Utf8) {
            pieces.clear();
            for (int b : {0x80, 0x98, 0xB0, 0xC4, 0xF0, 0xFF, 0x21}) pieces.push_back({static_cast<std::uint8_t>(b)});
        }
        const std::string letter = from == CodePage::Utf8 ? utf8Of(U'ж') : std::string(1, static_cast<char>(byteOf(from, U'ж')));
        for (CodePage to : everyPage) {
            for (Unmappable u : {Unmappable::LookAlike, Unmappable::Strict}) {
                const Transcoder fast({from, to, u}, GetParam().kernels);
                const Transcoder portable({from, to, u}, TranscodeKernels::Portable);
                for (const auto& piece : pieces) {
                    for (std::size_t skew = 0; skew < 2; ++skew) {
                        for (std::size_t at = 0; at < span; ++at) {
                            std::vector<std::uint8_t> in(skew, 'a');
                            while (in.size() < at) in.insert(in.end(), letter.begin(), letter.end());
                            const std::size_t placed = in.size();
                            in.insert(in.end(), piece.begin(), piece.end());
                            while (in.size() < length) in.insert(in.end(), letter.begin(), letter.end());
                            SCOPED_TRACE(std::string(IconvOracle::name(from)) + " to " + IconvOracle::name(to) +
                                         (u == Unmappable::Strict ? " strict" : "") + ", piece at " + std::to_string(placed));
                            expectSame(convertWhole(fast, in), convertWhole(portable, in));
                            expectSame(convertWhole(fast, in, BlockPlace{false, false}), convertWhole(portable, in, BlockPlace{false, false}));
                        }
                    }
                }
            }
        }
    }
}

// Every byte of every single-byte page, twice, among Russian words, at the edges of the
// vectors, before an end that falls in a whole vector or in the masked rest, to UTF-8 with
// each rule for the bytes a page leaves undefined.
TEST_P(TranscoderVectorKernels, AgreeWithPortableOnEveryByteToUtf8) {
    const std::size_t w = GetParam().width;
    const std::size_t offsets[] = {0, 1, w / 2, w - 2, w - 1, w, w + 1, 2 * w - 1, 2 * w, 2 * w + 1};
    const std::size_t tails[] = {0, 1, w - 1, w, w + 3};
    for (CodePage from : singleBytePages) {
        const std::vector<std::uint8_t> words = inPage(from, "съешь же ещё этих мягких булок, ЭХ! ");
        for (Unmappable u : {Unmappable::LookAlike, Unmappable::Strict, Unmappable::Omit}) {
            const Transcoder fast({from, CodePage::Utf8, u}, GetParam().kernels);
            const Transcoder portable({from, CodePage::Utf8, u}, TranscodeKernels::Portable);
            for (int b = 0x80; b < 0x100; ++b) {
                for (std::size_t at : offsets) {
                    for (std::size_t tail : tails) {
                        std::vector<std::uint8_t> in;
                        while (in.size() < at + 3 + tail) in.insert(in.end(), words.begin(), words.end());
                        in.resize(at + 3 + tail);
                        in[at] = in[at + 2] = static_cast<std::uint8_t>(b);
                        SCOPED_TRACE(std::string(IconvOracle::name(from)) + (u == Unmappable::Strict ? " strict" : u == Unmappable::Omit ? " omit" : "") +
                                     ", byte " + std::to_string(b) + " at " + std::to_string(at) + ", " + std::to_string(in.size()) + " bytes");
                        expectSame(convertWhole(fast, in), convertWhole(portable, in));
                    }
                }
            }
        }
    }
}

// On the same random text iconv converts what the strict conversion does, or fails where it
// stops.
TEST(TranscoderKernels, StrictAgreesWithIconvOnRandomText) {
    Random random(866);
    for (CodePage from : everyPage) {
        for (CodePage to : everyPage) {
            if (from == to) continue;
            IconvOracle iconv(from, to);
            const Transcoder transcoder({from, to, Unmappable::Strict});
            for (int round = 0; round < 40; ++round) {
                const std::vector<std::uint8_t> in = text(from, 50 + random.below(3000), round % 4 == 0, random);
                // iconv starts a stream, with a byte order mark where UTF-16 writes one; a
                // stream that starts with U+FEFF the text does not hold.
                const bool start = isUtf16(from) || isUtf16(to);
                const Converted got = convertWhole(transcoder, in, BlockPlace{start, true});
                const auto expected = iconv.convert(in);
                SCOPED_TRACE(std::string(IconvOracle::name(from)) + " to " + IconvOracle::name(to));
                EXPECT_EQ(got.result.fault.has_value(), !expected.converted);
                if (got.result.fault) {
                    EXPECT_EQ(got.result.consumed, expected.stoppedAt);
                }
                EXPECT_EQ(got.bytes, expected.bytes);
            }
        }
    }
}

// One transcoder serves several threads at once: each gets what it would get alone.
TEST(TranscoderThreads, OneTranscoderServesSeveralThreads) {
    const Transcoder transcoder({CodePage::Utf8, CodePage::Koi8R});
    Random random(1251);
    std::vector<std::vector<std::uint8_t>> blocks;
    std::vector<Converted> alone;
    for (int i = 0; i < 4; ++i) {
        blocks.push_back(text(CodePage::Utf8, 20000, false, random));
        alone.push_back(convertWhole(transcoder, blocks.back()));
    }
    std::vector<Converted> together(blocks.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < blocks.size(); ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 5; ++round) together[i] = convertWhole(transcoder, blocks[i]);
        });
    for (std::thread& t : threads) t.join();
    for (std::size_t i = 0; i < blocks.size(); ++i) expectSame(together[i], alone[i]);
}

} // namespace
} // namespace qts
