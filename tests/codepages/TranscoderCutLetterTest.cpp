// A decomposed й or ё (the letter, then its combining mark) comes out the same wherever the
// blocks of a stream are cut: a letter at the end of a block waits for the next, as a cut
// sequence does, so the mark at its start still composes with it.
#include "codepages/CodePage.h"
#include "codepages/Transcoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qts {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The stream converted in two blocks cut at `cut`, the unconverted tail of the first carried
// into the second.
std::vector<std::uint8_t> inTwoBlocks(const Transcoder& t, const std::vector<std::uint8_t>& in,
                                      std::size_t cut) {
    std::vector<std::uint8_t> out(t.maxOutputSize(in.size()));
    const std::span<const std::uint8_t> all(in);
    const BlockResult first = t.convert(all.first(cut), out, BlockPlace{true, false});
    EXPECT_FALSE(first.fault);
    EXPECT_LE(cut - first.consumed, 3u) << "more than a block may carry";
    const BlockResult second = t.convert(all.subspan(first.consumed),
                                         std::span(out).subspan(first.produced),
                                         BlockPlace{first.consumed == 0, true});
    EXPECT_FALSE(second.fault);
    out.resize(first.produced + second.produced);
    return out;
}

TEST(TranscoderCutLetter, ADecomposedLetterComposesAcrossABlockBoundary) {
    // й, Й, ё, Ё decomposed, and ѐ whose look-alike е takes the diaeresis too.
    const std::string texts[] = {
        "\u0431\u043E\u0438\u0306", "\u0418\u0306\u043E\u0434", "\u0435\u0308\u0436",
        "\u0415\u0308\u043B\u043A\u0430", "\u0450\u0308",
    };
    for (const CodePage to : {CodePage::Cp866, CodePage::Windows1251, CodePage::Koi8R}) {
        for (const TranscodeKernels kernels : {TranscodeKernels::Fastest, TranscodeKernels::Portable}) {
            const Transcoder t(TranscodeRule{CodePage::Utf8, to}, kernels);
            for (const std::string& text : texts) {
                const auto in = bytes("x" + text + "y");
                std::vector<std::uint8_t> whole(t.maxOutputSize(in.size()));
                const BlockResult all = t.convert(in, whole, wholeStream);
                whole.resize(all.produced);
                for (std::size_t cut = 0; cut <= in.size(); ++cut) {
                    SCOPED_TRACE(testing::Message() << "page " << static_cast<int>(to) << ", "
                                                    << text << ", cut at " << cut);
                    EXPECT_EQ(inTwoBlocks(t, in, cut), whole);
                }
            }
        }
    }
}

} // namespace
} // namespace qts
