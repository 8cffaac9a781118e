#include "codepages/RepairKernel.h"

#include "TestRandom.h"
#include "codepages/CpuFeatures.h"
#include "support/IconvOracle.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace qts {
namespace {

using Random = TestRandom;

RepairChain readAs(ReadingPage page) { return RepairChain{CodePage::Utf8, {WrongReading{page}, {}}, 1}; }

class RepairKernelVector : public testing::TestWithParam<ReadingPage> {
protected:
    void SetUp() override {
        if (!cpuHasAvx512()) GTEST_SKIP() << "this CPU has no AVX-512 with VBMI2";
    }
};

INSTANTIATE_TEST_SUITE_P(Readings, RepairKernelVector, testing::ValuesIn(allReadingPages),
                         [](const testing::TestParamInfo<ReadingPage>& info) {
                             std::string name(readingPageName(info.param));
                             std::erase(name, '-');
                             return name;
                         });

// What each byte becomes read as the page and saved as UTF-8, as iconv reads it ("?" where
// it has no character).
std::array<std::string, 256> codewordsByIconv(ReadingPage page) {
    IconvOracle read(std::string(readingPageName(page)).c_str(), "UTF-8");
    std::array<std::string, 256> words;
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        words[static_cast<std::size_t>(b)] = read.convertText(std::string_view(&byte, 1)).value_or("?");
    }
    return words;
}

// Russian and Ukrainian letters above all, ASCII, and now and then a character of two bytes
// from elsewhere, of three (dashes, quotes, the euro, CJK) or of four.
std::string sourceText(std::size_t characters, Random& random) {
    static const char32_t others[] = {0xAB, 0xBB, 0xA0, 0xE9, 0x3B1, 0x2014, 0x2026, 0x201C, 0x2019,
                                      0x20AC, 0x2116, 0x4E2D, 0xFFFD, 0x1F600, 0x490, 0x491, 0x456, 0x457};
    std::string s;
    for (std::size_t i = 0; i < characters; ++i) {
        const std::uint32_t kind = random.below(100);
        char32_t c;
        if (kind < 60) c = 0x410 + random.below(64);
        else if (kind < 90) c = " .,etaoin\r\n0123?"[random.below(16)];
        else c = others[random.below(std::size(others))];
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += static_cast<char>(0xE0 | (c >> 12));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (c >> 18));
            s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return s;
}

// The text damaged, then now and then spoilt: a byte dropped (a character cut), a random byte
// put in (a fault), a "?" put in (a lost character, or a continuation that reads as one).
std::string damaged(const std::array<std::string, 256>& words, const std::string& source, int spoils, Random& random) {
    std::string out;
    for (const char b : source) out += words[static_cast<unsigned char>(b)];
    for (int k = 0; k < spoils && !out.empty(); ++k) {
        const std::size_t at = random.below(static_cast<std::uint32_t>(out.size()));
        switch (random.below(3)) {
        case 0: out.erase(at, 1); break;
        case 1: out.insert(at, 1, static_cast<char>(random.below(256))); break;
        default: out.insert(at, 1, '?'); break;
        }
    }
    return out;
}

void expectSame(const RepairKernel& vector, const RepairKernel& portable, std::span<const std::uint8_t> in,
                bool ends, bool stopAtLost, std::size_t limit) {
    std::vector<std::uint8_t> fast(in.size() + 1, 0xEE), slow(in.size() + 1, 0xEE);
    // Lost characters as "?" or as another byte, told by the text's length.
    const std::uint8_t lostAs = in.size() % 2 == 0 ? '?' : 0x1A;
    const UndoResult a = vector.undoCodewords(in, fast, ends, stopAtLost, limit, lostAs);
    const UndoResult b = portable.undoCodewords(in, slow, ends, stopAtLost, limit, lostAs);
    ASSERT_EQ(a.consumed, b.consumed);
    ASSERT_EQ(a.produced, b.produced);
    ASSERT_EQ(a.lost, b.lost);
    ASSERT_EQ(a.fault, b.fault);
    ASSERT_EQ(a.faultAt, b.faultAt);
    ASSERT_TRUE(std::equal(fast.begin(), fast.begin() + static_cast<std::ptrdiff_t>(a.produced), slow.begin()));
}

TEST_P(RepairKernelVector, TakesEveryReadingFromUtf8BackToUtf8) {
    EXPECT_TRUE(RepairKernel(readAs(GetParam())).vectorised());
    EXPECT_FALSE(RepairKernel(readAs(GetParam()), TranscodeKernels::Portable).vectorised());
}

// The vector form and the portable one give the same bytes, lost count, fault and its place,
// on damaged text clean and spoilt, cut at every offset near a vector's edges, ending the
// stream or not, with and without stopping at a lost character and a limit on the output.
TEST_P(RepairKernelVector, AgreesWithThePortableForm) {
    const RepairKernel vector(readAs(GetParam()));
    const RepairKernel portable(readAs(GetParam()), TranscodeKernels::Portable);
    const auto words = codewordsByIconv(GetParam());
    Random random(static_cast<std::uint64_t>(GetParam()) * 7919 + 1);
    for (int round = 0; round < 400; ++round) {
        const std::size_t characters = round < 300 ? random.below(160) : 2000 + random.below(3000);
        const int spoils = round % 4 == 0 ? 0 : static_cast<int>(random.below(round % 4 == 1 ? 2 : 12));
        const std::string text = damaged(words, sourceText(characters, random), spoils, random);
        const auto all = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << text.size() << " bytes");
        for (std::size_t skew = 0; skew < std::min<std::size_t>(all.size(), 4); ++skew) {
            const auto from = all.subspan(skew);
            // Every end near the edges of the first vectors, and a few anywhere.
            for (std::size_t end = 0; end <= from.size(); ++end) {
                const bool edge = end < 4 || (end % 64 <= 4 || end % 64 >= 60) || end + 4 > from.size();
                if (!edge && random.below(16) != 0) continue;
                if (end > 200 && end + 4 <= from.size() && random.below(8) != 0) continue;
                const auto in = from.first(end);
                const bool ends = random.below(2) == 0, stopAtLost = random.below(4) == 0;
                const std::size_t limit = random.below(4) == 0 ? random.below(static_cast<std::uint32_t>(end + 1)) : SIZE_MAX;
                expectSame(vector, portable, in, ends, stopAtLost, limit);
                if (HasFatalFailure()) return;
            }
        }
    }
}

// Long texts, undone in two parts side by side: spoilt anywhere, in either part, near the
// place between them, or not at all.
TEST_P(RepairKernelVector, AgreesOnLongTexts) {
    const RepairKernel vector(readAs(GetParam()));
    const RepairKernel portable(readAs(GetParam()), TranscodeKernels::Portable);
    const auto words = codewordsByIconv(GetParam());
    Random random(static_cast<std::uint64_t>(GetParam()) + 4096);
    for (int round = 0; round < 120; ++round) {
        const std::size_t characters = 1500 + random.below(12000);
        const int spoils = round % 3 == 0 ? 0 : static_cast<int>(random.below(round % 3 == 1 ? 3 : 60));
        const std::string text = damaged(words, sourceText(characters, random), spoils, random);
        const auto in = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << text.size() << " bytes");
        for (const bool ends : {false, true})
            for (const bool stopAtLost : {false, true}) {
                expectSame(vector, portable, in, ends, stopAtLost, SIZE_MAX);
                expectSame(vector, portable, in.first(in.size() - random.below(6)), ends, stopAtLost, SIZE_MAX);
                if (HasFatalFailure()) return;
            }
    }
}

// Random bytes, random UTF-8 characters of the pages' codewords, and runs of one kind.
TEST_P(RepairKernelVector, AgreesOnRandomBytes) {
    const RepairKernel vector(readAs(GetParam()));
    const RepairKernel portable(readAs(GetParam()), TranscodeKernels::Portable);
    const auto words = codewordsByIconv(GetParam());
    Random random(static_cast<std::uint64_t>(GetParam()) + 2026);
    for (int round = 0; round < 600; ++round) {
        std::string text;
        const std::size_t size = random.below(400);
        while (text.size() < size) {
            switch (round % 3) {
            case 0: text += static_cast<char>(random.below(256)); break;
            case 1: text += words[random.below(256)]; break;
            default: text += words[0x80 + random.below(128)]; break; // only continuations and leads
            }
        }
        const auto in = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        SCOPED_TRACE(testing::Message() << "round " << round);
        expectSame(vector, portable, in, round % 2 == 0, round % 5 == 0, SIZE_MAX);
        if (HasFatalFailure()) return;
    }
}

// NUL is no codeword (no page's table has a character for it): undoing stops there, inside
// a run of ASCII as after letters, in either form.
TEST(RepairKernelNul, StopsUndoingInEitherForm) {
    for (const TranscodeKernels kernels : {TranscodeKernels::Fastest, TranscodeKernels::Portable}) {
        const RepairKernel kernel(readAs(ReadingPage::Windows1251), kernels);
        for (const std::size_t at : {0u, 5u, 8u, 13u, 63u, 64u, 100u}) {
            std::string text(160, 'a');
            text[at] = '\0';
            const auto in = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
            std::vector<std::uint8_t> out(in.size());
            const UndoResult r = kernel.undoCodewords(in, out, true, false);
            EXPECT_EQ(r.fault, UndoFault::NotUndone) << at;
            EXPECT_EQ(r.faultAt, at);
            EXPECT_EQ(r.produced, at);
        }
    }
}

} // namespace
} // namespace qts
