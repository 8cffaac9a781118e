// The repair transform's blocks undone side by side, each from the place it finds itself,
// give what undoing the whole text at once gives: the same bytes, the same fault at the same
// place, the same count of lost characters.
#include "cli/RepairTransform.h"

#include "support/IconvOracle.h"
#include "support/RepairDamage.h"
#include "support/RepairTransformAtOnce.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qts {
namespace {

constexpr RepairChain once(CodePage source, ReadingPage x) { return {source, {WrongReading{x}, {}}, 1}; }

// The text in blocks of `size` as the data path hands them to a transform that looks back:
// each with the bytes before it since the run's start, up to lookbehind(); a new run from
// where a block asks to go on.
Repaired inBlocks(RepairTransform& transform, const std::string& damaged, std::size_t size) {
    Repaired r;
    std::size_t runStart = 0;
    for (std::size_t at = 0;;) {
        const std::size_t behind = std::min(transform.lookbehind(), at - runStart);
        const std::size_t own = std::min(size, damaged.size() - at);
        const bool last = own < size;
        std::string in = damaged.substr(at - behind, behind + own);
        std::vector<std::uint8_t> out(transform.maxOutput(in.size()));
        const TransformResult t = transform.transformSeeing(
            0, {reinterpret_cast<std::uint8_t*>(in.data()), in.size()}, behind, static_cast<std::int64_t>(at), last,
            out);
        EXPECT_EQ(t.carried, 0u);
        r.out.append(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(t.produced));
        r.lost += transform.takeCounts(static_cast<std::int64_t>(at)).lost;
        if (t.fault == RepairTransform::resumeCode) {
            runStart = at - behind + t.faultAt;
            EXPECT_GE(runStart, at - behind) << "a block goes back before the bytes it was shown";
            at = runStart;
            transform.resumeInside();
            continue;
        }
        if (t.fault != 0) {
            r.fault = t.fault;
            r.faultAt = at - behind + t.faultAt;
            return r;
        }
        if (last) return r;
        at += size;
    }
}

TEST(RepairTransform, BlocksSideBySideGiveWhatUndoingAtOnceGives) {
    const std::vector<RepairChain> chains{
        once(CodePage::Utf8, ReadingPage::Windows1251), once(CodePage::Utf8, ReadingPage::Cp866),
        once(CodePage::Utf8, ReadingPage::Koi8R),       once(CodePage::Utf8, ReadingPage::Latin1),
        once(CodePage::Utf8, ReadingPage::Windows1252), once(CodePage::Windows1251, ReadingPage::Cp866)};
    for (const RepairChain& chain : chains) {
        const RepairKernel kernel(chain);
        ASSERT_TRUE(kernel.selfSynchronising()) << chainText(chain);
        const std::string damaged = damagedBy(chain, repeated(splitSample, 4));
        // Question marks in a long run may stand for continuations lost: no place in it is
        // sure, and the block before it stops where it can.
        const std::string questions(BlockTransform::maxLookbehind + 500, '?');
        const std::string cut = damaged.substr(0, damaged.size() - 3); // ends inside the codewords of "и"
        const std::vector<std::string> texts{
            damaged,
            damaged.substr(0, damaged.find('\n') + 1) + questions + damaged.substr(damaged.find('\n') + 1) +
                questions + damaged,
            damaged + "\xd0\x9f" + damaged, // П: no codeword of UTF-8 through these pages
            damaged.substr(0, damaged.size() / 2) + questions + "\xff\xfe" + damaged, // perhaps a character cut
            cut,
        };
        for (const bool ownPage : {true, false}) {
            const Transcoder transcoder(
                TranscodeRule{chain.source, ownPage ? chain.source : CodePage::Utf16Le});
            for (const bool strict : {false, true}) {
                for (const std::string& damagedText : texts) {
                    const RepairTransform whole(kernel, transcoder, strict);
                    const Repaired expected = atOnce(whole, damagedText);
                    for (const std::size_t size : {std::size_t{5}, std::size_t{64}, std::size_t{2047},
                                                   std::size_t{2049}, std::size_t{6000}, damagedText.size(),
                                                   damagedText.size() + 1}) {
                        RepairTransform transform(kernel, transcoder, strict);
                        const Repaired got = inBlocks(transform, damagedText, size);
                        const std::string what = chainText(chain) + (ownPage ? "" : " to UTF-16LE") +
                                                 (strict ? ", strict" : "") + ", blocks of " +
                                                 std::to_string(size) + ", text of " +
                                                 std::to_string(damagedText.size());
                        EXPECT_TRUE(got.out == expected.out) << what;
                        EXPECT_EQ(got.fault, expected.fault) << what;
                        EXPECT_EQ(got.faultAt, expected.faultAt) << what;
                        EXPECT_EQ(got.lost, expected.lost) << what;
                    }
                }
            }
        }
    }
}

TEST(RepairTransform, ChainsWithCodewordsOfSeveralCharactersCarryTheirTail) {
    const RepairKernel twice({CodePage::Utf8, {WrongReading{ReadingPage::Windows1251}, WrongReading{ReadingPage::Cp866}}, 2});
    EXPECT_FALSE(twice.selfSynchronising());
    const Transcoder transcoder(TranscodeRule{CodePage::Utf8, CodePage::Utf8});
    const RepairTransform transform(twice, transcoder, false);
    EXPECT_TRUE(transform.carriesTail());
    EXPECT_EQ(transform.lookbehind(), 0u);
}

} // namespace
} // namespace qts
