// A file repaired in ranges side by side, each thread undoing its own from the sure place it
// finds near its start, gives what undoing the whole text at once gives: the same bytes, the
// same fault at the same place, the same count of lost characters, and what comes before a
// fault written, whatever the ranges' and parts' lengths and wherever a range begins.
#include "cli/RepairRanges.h"

#include "support/FileBytes.h"
#include "support/RepairDamage.h"
#include "support/RepairTransformAtOnce.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace qts {
namespace {

constexpr RepairChain once(CodePage source, ReadingPage x) { return {source, {WrongReading{x}, {}}, 1}; }

class Descriptor {
public:
    Descriptor(const std::filesystem::path& path, int flags) : fd_(::open(path.c_str(), flags, 0644)) {}
    ~Descriptor() { ::close(fd_); }
    int fd() const { return fd_; }

private:
    int fd_;
};

// The input file holds `damaged` after these bytes of something else.
const std::string before = "xyz";

// The input file repaired in ranges into a file that already holds `written` at the
// descriptor's position.
struct InRanges {
    RepairRanges::Outcome outcome;
    std::string out;
};
InRanges inRanges(const RepairKernel& kernel, const RepairTransform& transform, const std::string& damaged,
                  unsigned threads, RepairRanges::Sizes sizes, const test::TemporaryFolder& folder) {
    const std::string written = "already\n";
    test::writeFile(folder.path() / "out", written);
    const Descriptor in(folder.path() / "in", O_RDONLY);
    const Descriptor out(folder.path() / "out", O_WRONLY);
    EXPECT_EQ(::lseek(out.fd(), static_cast<off_t>(written.size()), SEEK_SET), static_cast<off_t>(written.size()));
    RepairRanges ranges(threads, sizes);
    const auto size = static_cast<std::int64_t>(damaged.size());
    const std::optional<RepairRanges::Outcome> outcome =
        ranges.run(kernel, transform, in.fd(), static_cast<std::int64_t>(before.size()), size, out.fd(),
                   static_cast<std::int64_t>(written.size()) + size, {});
    EXPECT_TRUE(outcome.has_value());
    const std::string all = test::readFile(folder.path() / "out");
    EXPECT_EQ(all.substr(0, written.size()), written);
    // The descriptor stands where a sequential write of the same bytes would.
    EXPECT_EQ(::lseek(out.fd(), 0, SEEK_CUR), static_cast<off_t>(all.size()));
    return {outcome.value_or(RepairRanges::Outcome{}), all.substr(written.size())};
}

TEST(RepairRanges, RangesSideBySideGiveWhatUndoingAtOnceGives) {
    const test::TemporaryFolder folder;
    const std::vector<RepairChain> chains{once(CodePage::Utf8, ReadingPage::Windows1251),
                                          once(CodePage::Utf8, ReadingPage::Koi8R),
                                          once(CodePage::Utf8, ReadingPage::Windows1252),
                                          once(CodePage::Windows1251, ReadingPage::Cp866)};
    for (const RepairChain& chain : chains) {
        const RepairKernel kernel(chain);
        ASSERT_TRUE(kernel.selfSynchronising()) << chainText(chain);
        const std::string damaged = damagedBy(chain, repeated(splitSample, 12));
        const std::size_t line = damaged.find('\n') + 1;
        // A run of question marks may stand for continuations lost: no place in it is sure.
        // One longer than a window moves a range's edge on; one longer than several ranges
        // leaves ranges with nothing of their own, and makes the range before them send out
        // what it holds before it is done.
        const std::string questions(BlockTransform::maxLookbehind + 500, '?');
        const std::string longQuestions(5 * 4096 + 100, '?');
        const std::vector<std::string> texts{
            damaged,
            damaged.substr(0, line) + questions + damaged.substr(line) + questions + damaged,
            damaged.substr(0, 4000) + longQuestions + damaged,
            damaged + "\xd0\x9f" + damaged, // П: no codeword of UTF-8 through these pages
            damaged.substr(0, 4096 * 3 - 1) + "\xd0\x9f" + damaged, // a fault at a range's edge
            damaged.substr(0, damaged.size() / 2) + questions + "\xff\xfe" + damaged,
            damaged.substr(0, damaged.size() - 3), // ends inside the codewords of "и"
        };
        for (const bool ownPage : {true, false}) {
            const Transcoder transcoder(TranscodeRule{chain.source, ownPage ? chain.source : CodePage::Utf16Le});
            for (const bool strict : {false, true}) {
                const RepairTransform transform(kernel, transcoder, strict);
                for (const std::string& damagedText : texts) {
                    const Repaired expected = atOnce(transform, damagedText);
                    test::writeFile(folder.path() / "in", before + damagedText);
                    for (const RepairRanges::Sizes sizes :
                         {RepairRanges::Sizes{4096, 2048}, RepairRanges::Sizes{8192, 3000},
                          RepairRanges::Sizes{6144, 6144}, RepairRanges::Sizes{}}) {
                        for (const unsigned threads : {1u, 3u}) {
                            const InRanges got = inRanges(kernel, transform, damagedText, threads, sizes, folder);
                            const std::string what = chainText(chain) + (ownPage ? "" : " to UTF-16LE") +
                                                     (strict ? ", strict" : "") + ", ranges of " +
                                                     std::to_string(sizes.range) + ", parts of " +
                                                     std::to_string(sizes.part) + ", " + std::to_string(threads) +
                                                     " threads, text of " + std::to_string(damagedText.size());
                            EXPECT_TRUE(got.out == expected.out) << what;
                            if (expected.fault == 0) {
                                EXPECT_EQ(got.outcome.failure, BlockOutcome::Failure::None) << what;
                                EXPECT_EQ(got.outcome.done, static_cast<std::int64_t>(damagedText.size())) << what;
                                EXPECT_EQ(got.outcome.lost, expected.lost) << what;
                            } else {
                                EXPECT_EQ(got.outcome.failure, BlockOutcome::Failure::Transform) << what;
                                EXPECT_EQ(got.outcome.error, expected.fault) << what;
                                // Offsets of the source file, whose first three bytes are not the input's.
                                EXPECT_EQ(got.outcome.faultOffset, static_cast<std::int64_t>(expected.faultAt + before.size()))
                                    << what;
                                EXPECT_EQ(got.outcome.done, static_cast<std::int64_t>(expected.faultAt)) << what;
                            }
                        }
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace qts
