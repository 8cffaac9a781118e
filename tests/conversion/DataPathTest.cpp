/*
 * Runs a DataPath over real files and pipes and checks both the outcomes it reports and the bytes
 * that reach the target. A run is started with a source, a target, a transform, a start offset, a
 * length and the tag expected for its blocks. The caller then alternates between confirming blocks
 * with their final tag and awaiting the oldest outcome, which runAll does for most tests. Workers
 * may read and transform ahead of confirmation, so the tests look at what happens when that work
 * is redone, cut off by a fault, stopped or interrupted. The transforms defined here change the
 * length of the data or depend on the bytes before a block, which makes lost, repeated or
 * misordered blocks visible in the output.
 */
#include "conversion/DataPath.h"

#include "conversion/TaggedBlocks.h"

#include "files/ChannelTestSupport.h"
#include "posix/UniqueFd.h"
#include "support/TemporaryFolder.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qts {
namespace {

using test::AddTag;
using test::added;
using test::readWholeFile;
using test::sample;
using test::writeWholeFile;

constexpr std::size_t block = 4096;


// Hexadecimal digits to the bytes they spell: output of another length, a digit left over
// at a block's end carried to the next, a fault at the first byte that is no digit.
class HexDecoder final : public BlockTransform {
public:
    static constexpr int notADigit = 99;

    bool sameLength() const noexcept override { return false; }
    // Rounding down is exact, because an odd digit at the end yields no byte: 4097 digits give at
    // most 2048 bytes.
    std::size_t maxOutput(std::size_t inputBytes) const noexcept override { return inputBytes / 2; }
    bool carriesTail() const noexcept override { return true; }
    // Decodes digit pairs from the front and then settles what to do with a single digit left
    // over. For "4a7" it writes the byte 0x4a; the '7' is carried if more input follows, and is a
    // fault at index 2 if this is the last block. The tag plays no part.
    TransformResult transform(std::uint32_t, std::span<std::uint8_t> input, bool last,
                              std::span<std::uint8_t> output) const override {
        TransformResult result;
        std::size_t i = 0;
        // Written as i + 1 < size, since size - 1 would wrap around for an empty input.
        for (; i + 1 < input.size(); i += 2) {
            const int high = digit(input[i]), low = digit(input[i + 1]);
            // On a fault, `produced` keeps counting the pairs decoded before it, so those bytes
            // can still be written. A good high digit before a bad low one yields nothing, and the
            // fault then points at the low digit.
            if (high < 0 || low < 0) {
                result.fault = notADigit;
                result.faultAt = high < 0 ? i : i + 1;
                return result;
            }
            output[result.produced++] = static_cast<std::uint8_t>(high * 16 + low);
        }
        if (i < input.size()) {
            // A leftover that is no digit is reported at once, even when more input follows, so
            // the fault belongs to the block that holds it. Only a valid digit is carried on, and
            // at the end of the input even that is a fault, as its partner can't come.
            if (last || digit(input[i]) < 0) {
                result.fault = notADigit;
                result.faultAt = i;
            } else {
                result.carried = 1;
            }
        }
        return result;
    }

private:
    // Only lower-case letters count, which matches what hexOf writes; 'A' gives -1 just as 'x'
    // does.
    static int digit(std::uint8_t c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    }
};

std::string hexOf(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    // The unsigned type matters: a byte such as 0x9c could be negative as a plain char and index
    // before the table. Here it splits into 9 and 12 and gives "9c".
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// The main flow of a run: each block confirmed with `tagOf(block)`, `ahead` blocks
// confirmed before the oldest is taken; the outcomes in the order taken.
template <class TagOf>
std::vector<BlockOutcome> runAll(DataPath& path, TagOf tagOf, int ahead = 1) {
    std::vector<BlockOutcome> outcomes;
    std::int64_t confirmed = 0;
    bool more = true;
    for (;;) {
        // Tops the run up to `ahead` unconfirmed outcomes before taking one, so `ahead` must be at
        // least 1 or no block would be confirmed. Once confirmNext refuses, `more` stays false and
        // it isn't asked again.
        while (more && path.pending() < ahead) {
            more = path.confirmNext(tagOf(confirmed));
            // Counted only when the block was accepted, so `confirmed` is the index of the block
            // that the next tag is for.
            if (more) ++confirmed;
        }
        // After a refusal the loop goes on taking outcomes, so blocks already confirmed are still
        // collected; the empty result ends it.
        const std::optional<BlockOutcome> outcome = path.awaitNext();
        if (!outcome) break;
        outcomes.push_back(*outcome);
    }
    return outcomes;
}

std::size_t writtenIn(const std::vector<BlockOutcome>& outcomes) {
    std::size_t sum = 0;
    for (const BlockOutcome& o : outcomes) sum += o.written;
    return sum;
}

// Writes what it was shown of each block: its offset, the bytes before it, its first byte.
class ShowBehind final : public BlockTransform {
public:
    static constexpr std::size_t behind = 5;
    bool sameLength() const noexcept override { return false; }
    std::size_t lookbehind() const noexcept override { return behind; }
    TransformResult transform(std::uint32_t, std::span<std::uint8_t>, bool, std::span<std::uint8_t>) const override {
        return {0, 0, 1, 0}; // a transform that looks back is shown the bytes before its block
    }
    // The input begins with `shown` bytes from before the block, and the block's own bytes follow.
    // `offset` is that of the block's own first byte, not of the input's. With the alphabet source
    // of the test below, the second block of a run from 0 gives "[4096:jklmn|o]".
    TransformResult transformSeeing(std::uint32_t, std::span<std::uint8_t> input, std::size_t shown,
                                    std::int64_t offset, bool, std::span<std::uint8_t> output) const override {
        // The std::min keeps the end of the range inside the input when the block itself is empty
        // and only earlier bytes are shown; the part after the bar is then empty.
        const std::string record = recordOf(offset, std::string(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(shown)),
                                            std::string(input.begin() + static_cast<std::ptrdiff_t>(shown),
                                                        input.begin() + static_cast<std::ptrdiff_t>(std::min(shown + 1, input.size()))));
        std::copy(record.begin(), record.end(), output.begin());
        return {record.size(), 0, 0, 0};
    }
    static std::string recordOf(std::int64_t offset, const std::string& before, const std::string& first) {
        return "[" + std::to_string(offset) + ":" + before + "|" + first + "]";
    }
};

class DataPathThreads : public ::testing::Test {
protected:
    // Tests that name their DataPath `path` hide this method from that point on and have to call
    // it as this->path.
    std::string path(std::string_view name) const { return folder / name; }

    test::TemporaryFolder folder;
    const AddTag addTag;
    const HexDecoder hexDecoder;
};

TEST_F(DataPathThreads, EveryBlockIsReadTransformedAndWrittenOnceInOrder) {
    // The sizes cover a single byte, an exact block, a short last block and an empty run, which
    // has to finish without any outcome.
    const struct {
        std::size_t size;
        unsigned workers;
        bool inPlace;
        int ahead;
    } cases[] = {
        {1, 2, false, 1},         {block, 2, false, 1},         {3 * block + 17, 2, false, 1},
        {9 * block + 5, 2, true, 1}, {9 * block + 5, 3, true, 3}, {9 * block + 5, 1, false, 2},
        {0, 2, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, " << c.workers << " workers, "
                                        << (c.inPlace ? "in place" : "new target"));
        const std::string bytes = sample(c.size);
        writeWholeFile(path("a"), bytes);
        ::unlink(path("b").c_str());
        const UniqueFd source(::open(path("a").c_str(), O_RDWR));
        // In place, the target is a duplicate descriptor of the same open file, so that each
        // UniqueFd has its own number to close.
        const UniqueFd target(c.inPlace ? ::dup(source.get())
                                  : ::open(path("b").c_str(), O_RDWR | O_CREAT, 0600));
        DataPath path(c.workers, block);
        path.start({source.get()}, {target.get()}, addTag, 0,
                   static_cast<std::int64_t>(c.size), 3);

        const std::vector<BlockOutcome> outcomes = runAll(path, [](std::int64_t) { return 3; }, c.ahead);

        // Rounds up to whole blocks: 9 * 4096 + 5 bytes make 10 outcomes, 4096 bytes make one, and
        // 0 bytes make none.
        ASSERT_EQ(outcomes.size(), (c.size + block - 1) / block);
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            EXPECT_EQ(outcomes[i].block, static_cast<std::int64_t>(i));
            EXPECT_EQ(outcomes[i].failure, BlockOutcome::Failure::None);
        }
        EXPECT_EQ(writtenIn(outcomes), c.size);
        EXPECT_TRUE(readWholeFile(c.inPlace ? this->path("a") : this->path("b")) == added(bytes, 3));
    }
}

TEST_F(DataPathThreads, ABlockConfirmedWithAnotherTagIsTransformedAgainFromTheSource) {
    // In place, the workers read and transform ahead with the tag they know; every block
    // gets its own tag at confirmation, so every block ahead is redone.
    const std::string bytes = sample(8 * block + 100);
    writeWholeFile(path("a"), bytes);
    const UniqueFd source(::open(path("a").c_str(), O_RDWR));
    const UniqueFd target(::dup(source.get()));
    DataPath path(2, block);
    path.start({source.get()}, {target.get()}, addTag, 0,
               static_cast<std::int64_t>(bytes.size()), 1);

    // The tags run 1, 2, 3, 1, ..., so neighbouring blocks always differ. The run was started with
    // tag 1, which is right for block 0 but not for block 1.
    const auto tagOf = [](std::int64_t b) { return static_cast<std::uint32_t>(b % 3 + 1); };
    const std::vector<BlockOutcome> outcomes = runAll(path, tagOf);

    // Eight full blocks and one of 100 bytes. A block whose tag was added to already tagged bytes,
    // or that kept the tag used ahead, would not match the text built below.
    ASSERT_EQ(outcomes.size(), 9u);
    std::string expected;
    for (std::size_t b = 0; b < 9; ++b)
        expected += added(bytes.substr(b * block, block), tagOf(static_cast<std::int64_t>(b)));
    EXPECT_TRUE(readWholeFile(this->path("a")) == expected);
}

TEST_F(DataPathThreads, AVariableLengthTransformCarriesTailsAndAppendsInOrder) {
    // Blocks of an odd size, so that a digit is left over at every other block's end.
    const std::string plain = sample(20 * block + 3);
    const std::string hex = hexOf(plain);
    writeWholeFile(path("a"), hex);
    for (const bool fromPipe : {false, true}) {
        SCOPED_TRACE(fromPipe ? "from a pipe" : "from a file");
        ::unlink(path("b").c_str());
        const UniqueFd target(::open(path("b").c_str(), O_WRONLY | O_CREAT, 0600));
        int ends[2] = {-1, -1};
        std::optional<UniqueFd> file, pipeRead, pipeWrite;
        // Declared after the descriptors, so that it is destroyed, and therefore joined, before
        // the pipe's writing end goes away.
        std::jthread feeder;
        if (fromPipe) {
            ASSERT_EQ(::pipe(ends), 0);
            pipeRead.emplace(ends[0]);
            pipeWrite.emplace(ends[1]);
            feeder = std::jthread([&] {
                // In pieces of odd sizes, as a producer writes them.
                for (std::size_t at = 0; at < hex.size();) {
                    const std::size_t n = std::min<std::size_t>(777, hex.size() - at);
                    ASSERT_EQ(::write(pipeWrite->get(), hex.data() + at, n), static_cast<ssize_t>(n));
                    at += n;
                }
                // A pipe's reader sees the end only once its writing end is closed, and the run,
                // started with untilEnd, has nothing else to tell it that the source is over.
                pipeWrite->reset();
            });
        } else {
            file.emplace(::open(path("a").c_str(), O_RDONLY));
        }
        // With 4097 digits to a block, the first block decodes 2048 pairs and leaves one digit.
        // The second then has 4098 digits to decode and leaves none.
        DataPath path(2, block + 1);
        // A pipe has no offsets to read at, and the place of a decoded block follows only from the
        // lengths of the blocks before it; source pipe and target are therefore both given false
        // here.
        path.start({fromPipe ? pipeRead->get() : file->get(), !fromPipe}, {target.get(), false},
                   hexDecoder, 0, DataPath::untilEnd, 0);

        const std::vector<BlockOutcome> outcomes = runAll(path, [](std::int64_t) { return 0; }, 2);
        if (feeder.joinable()) feeder.join();

        ASSERT_FALSE(outcomes.empty());
        EXPECT_TRUE(outcomes.back().endOfSource);
        for (const BlockOutcome& o : outcomes) EXPECT_EQ(o.failure, BlockOutcome::Failure::None);
        EXPECT_TRUE(readWholeFile(this->path("b")) == plain);
    }
}

TEST_F(DataPathThreads, ATransformThatLooksBackIsShownTheBytesBeforeItsBlockSinceTheRunsStart) {
    std::string bytes;
    // Neighbouring letters differ, so bytes shown from one place too early or too late change the
    // record.
    for (std::size_t i = 0; i < 7 * block + 9; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
    writeWholeFile(path("a"), bytes);
    // Starting at 3 leaves bytes in the file before the run, which must not be shown to its first
    // block.
    for (const std::int64_t start : {std::int64_t{0}, std::int64_t{3}}) {
        SCOPED_TRACE(testing::Message() << "from " << start);
        ::unlink(path("b").c_str());
        const UniqueFd source(::open(path("a").c_str(), O_RDONLY));
        const UniqueFd target(::open(path("b").c_str(), O_WRONLY | O_CREAT, 0600));
        DataPath path(3, block);
        const ShowBehind showBehind;
        path.start({source.get()}, {target.get(), false}, showBehind, start, DataPath::untilEnd, 0);
        const std::vector<BlockOutcome> outcomes = runAll(path, [](std::int64_t) { return 0; }, 2);
        ASSERT_FALSE(outcomes.empty());
        EXPECT_TRUE(outcomes.back().endOfSource);
        std::string expected;
        for (auto at = static_cast<std::size_t>(start); at <= bytes.size(); at += block) {
            // The bytes shown reach back no further than the run's start. For a run from 3, the
            // block at 3 is shown none, and the block at 4099 is shown all five from 4094 on.
            const std::size_t shown = std::min(ShowBehind::behind, at - static_cast<std::size_t>(start));
            expected += ShowBehind::recordOf(static_cast<std::int64_t>(at), bytes.substr(at - shown, shown),
                                             bytes.substr(at, at < bytes.size() ? 1 : 0));
        }
        EXPECT_EQ(readWholeFile(this->path("b")), expected);
    }
}

TEST_F(DataPathThreads, AFaultStopsTheRunAfterTheBytesBeforeIt) {
    const std::string plain = sample(6 * block);
    std::string hex = hexOf(plain);
    const std::size_t bad = 5 * block + 11; // in the third block of 2 * block digits
    hex[bad] = 'x';
    writeWholeFile(path("a"), hex);
    const UniqueFd source(::open(path("a").c_str(), O_RDONLY));
    const UniqueFd target(::open(path("b").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    DataPath path(2, 2 * block);
    path.start({source.get()}, {target.get(), false}, hexDecoder, 0,
               static_cast<std::int64_t>(hex.size()), 0);

    const std::vector<BlockOutcome> outcomes = runAll(path, [](std::int64_t) { return 0; }, 2);

    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[2].failure, BlockOutcome::Failure::Transform);
    EXPECT_EQ(outcomes[2].error, HexDecoder::notADigit);
    // The transform reports a fault relative to its input, the outcome relative to the source: the
    // third block starts at 16384 and the bad digit is 4107 further on, which gives 20491.
    EXPECT_EQ(outcomes[2].faultOffset, static_cast<std::int64_t>(bad));
    // The bad digit is the low one of its pair, so the pair yields nothing. Two blocks of 4096
    // bytes and 2053 bytes of the third are written, 10245 in all, which is 20491 / 2 rounded
    // down.
    EXPECT_TRUE(readWholeFile(this->path("b")) == plain.substr(0, bad / 2));
    EXPECT_FALSE(path.confirmNext(0));
}

TEST_F(DataPathThreads, ASourceShorterThanTheRunEndsItWhereItEnds) {
    const std::string bytes = sample(5 * block + 300);
    writeWholeFile(path("a"), bytes);
    const UniqueFd source(::open(path("a").c_str(), O_RDONLY));
    const UniqueFd target(::open(path("b").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    DataPath path(2, block);
    // The run is announced as eight blocks, but the file ends 300 bytes into the sixth.
    path.start({source.get()}, {target.get()}, addTag, 0, 8 * block, 1);

    const std::vector<BlockOutcome> outcomes = runAll(path, [](std::int64_t) { return 1; });

    ASSERT_EQ(outcomes.size(), 6u);
    // The failure marks the early end, not a loss: the 300 bytes that were there are still
    // transformed and written.
    EXPECT_EQ(outcomes[5].failure, BlockOutcome::Failure::SourceEnded);
    EXPECT_EQ(outcomes[5].read, 300u);
    EXPECT_EQ(outcomes[5].written, 300u);
    EXPECT_TRUE(readWholeFile(this->path("b")) == added(bytes, 1));
}

TEST_F(DataPathThreads, AFailedWriteReportsTheBytesItMovedAndNothingAfterIsWritten) {
    const std::string bytes = sample(6 * block);
    writeWholeFile(path("a"), bytes);
    const UniqueFd source(::open(path("a").c_str(), O_RDONLY));
    const UniqueFd target(::open(path("b").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    // The file size limit ends the target inside the third block; the workers hold back
    // the signal it raises, so the write fails with EFBIG.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Only the soft limit is lowered; the hard one stays, so the old value can be set again
    // afterwards. The limit holds for the whole process, which is why the path lives in a scope of
    // its own that ends before the limit is restored.
    const rlimit limited{2 * block + 1000, before.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::vector<BlockOutcome> outcomes;
    {
        DataPath path(2, block);
        path.start({source.get()}, {target.get()}, addTag, 0,
                   static_cast<std::int64_t>(bytes.size()), 2);
        outcomes = runAll(path, [](std::int64_t) { return 2; }, 2);
    }
    ::setrlimit(RLIMIT_FSIZE, &before);

    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[2].failure, BlockOutcome::Failure::Write);
    EXPECT_EQ(outcomes[2].error, EFBIG);
    // The limit lies at 9192 bytes. Two blocks take 8192 of them, which leaves 1000 for the third
    // before the write is refused.
    EXPECT_EQ(outcomes[2].written, 1000u);
    EXPECT_TRUE(readWholeFile(path("b")) == added(bytes.substr(0, 2 * block + 1000), 2));
}

// A run that ends on its own, a source cut short or a result shorter than the reserve,
// gives back what it reserved past the target's end.
TEST_F(DataPathThreads, ARunThatEndsShortOfItsReserveGivesTheRestBack) {
    const std::string bytes = sample(3 * block);
    writeWholeFile(path("a"), bytes);
    const UniqueFd source(::open(path("a").c_str(), O_RDONLY));
    const UniqueFd target(::open(path("b").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    DataPath path(2, block);
    path.start({source.get()}, {target.get(), true, static_cast<std::int64_t>(40 * block)},
               addTag, 0, DataPath::untilEnd, 1);
    runAll(path, [](std::int64_t) { return 1; });

    EXPECT_TRUE(readWholeFile(this->path("b")) == added(bytes, 1));
    struct stat status {};
    ASSERT_EQ(::fstat(target.get(), &status), 0);
    // Space allocated past the end of a file doesn't show in its contents, so the allocation
    // itself is checked. st_blocks counts units of 512 bytes; the bound is 16384 bytes, against
    // 163840 reserved.
    EXPECT_LE(status.st_blocks * 512, 3 * static_cast<std::int64_t>(block) + 4096);
}

TEST_F(DataPathThreads, AStopLeavesTheTargetAsFarAsTheOutcomesTaken) {
    const std::string bytes = sample(10 * block);
    writeWholeFile(path("a"), bytes);
    const UniqueFd source(::open(path("a").c_str(), O_RDONLY));
    const UniqueFd target(::open(path("b").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    DataPath path(2, block);
    // With the whole target's blocks reserved at the first write.
    path.start({source.get()}, {target.get(), true, static_cast<std::int64_t>(bytes.size())},
               addTag, 0, static_cast<std::int64_t>(bytes.size()), 5);
    for (int b = 0; b < 3; ++b) {
        ASSERT_TRUE(path.confirmNext(5));
        ASSERT_TRUE(path.awaitNext());
    }

    path.stop(); // the workers have read and transformed further, and written nothing of it

    EXPECT_FALSE(path.confirmNext(5));
    EXPECT_FALSE(path.awaitNext());
    EXPECT_TRUE(readWholeFile(this->path("b")) == added(bytes.substr(0, 3 * block), 5));
    // What was reserved past the end went back.
    struct stat status {};
    ASSERT_EQ(::fstat(target.get(), &status), 0);
    EXPECT_LE(status.st_blocks * 512, 3 * static_cast<std::int64_t>(block) + 4096);

    // The next run starts afresh, with buffers of the last.
    path.start({source.get()}, {target.get()}, addTag, 3 * block, 7 * block, 5);
    // The second run covers seven blocks from offset 3 * block, just where the stopped one left
    // the target, so together they must give the same file as one unbroken run.
    runAll(path, [](std::int64_t) { return 5; });
    EXPECT_TRUE(readWholeFile(this->path("b")) == added(bytes, 5));
}

TEST_F(DataPathThreads, TheBreakNoticeEndsAWaitForADeviceThatTakesNothing) {
    const std::string bytes = sample(4 * block);
    writeWholeFile(path("a"), bytes);
    const UniqueFd source(::open(path("a").c_str(), O_RDONLY));
    // A pipe nobody reads, its writing end non-blocking as the channels leave a device.
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
    // The reading end is kept open though nobody reads from it: with it closed, a write would fail
    // instead of finding the pipe full.
    const UniqueFd unread(ends[0]), target(ends[1]);
    // The capacity is exactly one block, and the call returns the size really set. With a larger
    // pipe the second block could fit, and nothing would wait.
    ASSERT_EQ(::fcntl(target.get(), F_SETPIPE_SZ, 4096), 4096);
    int notice[2] = {-1, -1};
    ASSERT_EQ(::pipe(notice), 0);
    const UniqueFd noticeRead(notice[0]), noticeWrite(notice[1]);
    DataPath path(2, block);
    path.setBreakNotice(noticeRead.get());
    path.start({source.get()}, {target.get(), false}, addTag, 0,
               static_cast<std::int64_t>(bytes.size()), 1);
    ASSERT_TRUE(path.confirmNext(1)); // fills the pipe
    ASSERT_TRUE(path.awaitNext());
    ASSERT_TRUE(path.confirmNext(1)); // finds it full, and waits

    // The pause makes it likely that the main thread is already waiting. The notice is a byte in a
    // pipe and stays there until it is read, so one sent early isn't lost.
    std::jthread user([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(::write(noticeWrite.get(), "b", 1), 1);
    });
    const std::optional<BlockOutcome> outcome = path.awaitNext();

    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->failure, BlockOutcome::Failure::Broken);
    EXPECT_EQ(outcome->written, 0u);
    EXPECT_FALSE(path.confirmNext(1));
}

} // namespace
} // namespace qts
