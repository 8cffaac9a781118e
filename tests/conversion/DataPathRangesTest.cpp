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

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace qts {
namespace {

using test::added;
using test::readWholeFile;
using test::writeWholeFile;

constexpr std::size_t block = 4096;
constexpr std::uint8_t bad = '!';

// Letters only, so that `bad` stands out where a test puts it.
std::string letters(std::size_t size) {
    std::string bytes(size, 'a');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return bytes;
}

// Adds the tag to every byte, so a byte transformed twice, or not at all, shows; stops at
// the first `bad` byte with a fault. Keeps the threads it ran on.
class AddTagUntilBad final : public BlockTransform {
public:
    static constexpr int badByte = 7;

    bool sameLength() const noexcept override { return true; }
    TransformResult transform(std::uint32_t tag, std::span<std::uint8_t> input, bool,
                              std::span<std::uint8_t>) const override {
        {
            std::lock_guard lock(mutex_);
            threads_.insert(std::this_thread::get_id());
        }
        const auto end = std::find(input.begin(), input.end(), bad);
        for (auto b = input.begin(); b != end; ++b) *b = static_cast<std::uint8_t>(*b + tag);
        TransformResult result{.produced = static_cast<std::size_t>(end - input.begin())};
        if (end != input.end()) {
            result.fault = badByte;
            result.faultAt = result.produced;
        }
        return result;
    }

    std::set<std::thread::id> threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::set<std::thread::id> threads_;
};

class DataPathRanges : public ::testing::Test {
protected:
    std::string path(std::string_view name) const { return folder / name; }

    // The source `bytes` in file "a"; "b" new.
    void files(const std::string& bytes) {
        writeWholeFile(path("a"), bytes);
        ::unlink(path("b").c_str());
        source = UniqueFd(::open(path("a").c_str(), O_RDONLY));
        target = UniqueFd(::open(path("b").c_str(), O_RDWR | O_CREAT, 0600));
    }

    test::TemporaryFolder folder;
    UniqueFd source;
    UniqueFd target;
};

TEST_F(DataPathRanges, EveryByteIsTransformedOnceAndWrittenAtItsPlace) {
    const struct {
        std::size_t size;
        unsigned workers;
        std::int64_t from;   // source offset of the run
        std::int64_t to;     // target offset
        std::int64_t length; // of the run
    } cases[] = {
        {40 * block, 4, 0, 0, 40 * block},                  // whole ranges of whole blocks
        {41 * block + 17, 4, 0, 0, 41 * block + 17},        // uneven ranges, a short last block
        {70 * block + 5, 3, 3 * block + 1, 100, 60 * block}, // a part, written elsewhere
        {17 * block, 4, 0, 0, 17 * block},                  // room for two ranges only
        {5 * block, 4, 0, 0, 5 * block},                    // one range
        {30 * block + 9, 0, 0, 0, 30 * block + 9},          // no worker
        {0, 2, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, " << c.workers << " workers, from "
                                        << c.from << " to " << c.to);
        const std::string bytes = letters(c.size);
        files(bytes);
        const AddTagUntilBad transform;
        DataPath data(c.workers, block);
        const DataPath::RangedOutcome outcome =
            data.runInRanges({source.get()}, {target.get()}, transform, c.from, c.length, 3, c.to);

        EXPECT_EQ(outcome.failure, BlockOutcome::Failure::None);
        EXPECT_EQ(outcome.done, c.length);
        EXPECT_EQ(outcome.targetEnd, c.to + c.length);
        const std::string expected =
            std::string(static_cast<std::size_t>(c.to), '\0') +
            added(bytes.substr(static_cast<std::size_t>(c.from), static_cast<std::size_t>(c.length)), 3);
        EXPECT_TRUE(readWholeFile(path("b")) == expected);
    }
}

TEST_F(DataPathRanges, ShortWorkRunsOnTheCallingFlowAndLongWorkOnTheWorkers) {
    const std::string bytes = letters(40 * block);
    files(bytes);
    DataPath data(4, block);
    const AddTagUntilBad shortWork;
    data.runInRanges({source.get()}, {target.get()}, shortWork, 0,
                     (2 * DataPath::minBlocksPerRange - 1) * static_cast<std::int64_t>(block), 1);
    EXPECT_EQ(shortWork.threads(), std::set{std::this_thread::get_id()});

    const AddTagUntilBad longWork;
    data.runInRanges({source.get()}, {target.get()}, longWork, 0, 40 * block, 1);
    EXPECT_FALSE(longWork.threads().empty());
    EXPECT_EQ(longWork.threads().count(std::this_thread::get_id()), 0u);
    EXPECT_TRUE(readWholeFile(path("b")) == added(bytes, 1));
}

// Five ranges of eight blocks: a fault in any of them is the run's, at its offset; the
// target holds what comes before it and nothing after, whatever the later ranges wrote.
TEST_F(DataPathRanges, AFaultInOneRangeIsReportedAtItsOffsetAndNothingAfterItStays) {
    const struct {
        std::vector<std::size_t> faults;
        std::size_t reported;
    } cases[] = {
        {{3 * block + 5}, 3 * block + 5},
        {{25 * block + 7}, 25 * block + 7},
        {{40 * block - 1}, 40 * block - 1},
        {{0}, 0},
        {{16 * block}, 16 * block}, // the first byte of a range
        {{35 * block, 12 * block + 1}, 12 * block + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "reported at " << c.reported);
        std::string bytes = letters(40 * block);
        for (std::size_t at : c.faults) bytes[at] = static_cast<char>(bad);
        files(bytes);
        const AddTagUntilBad transform;
        DataPath data(4, block);
        const DataPath::RangedOutcome outcome = data.runInRanges(
            {source.get()}, {target.get(), true, static_cast<std::int64_t>(bytes.size())}, transform,
            0, static_cast<std::int64_t>(bytes.size()), 2);

        EXPECT_EQ(outcome.failure, BlockOutcome::Failure::Transform);
        EXPECT_EQ(outcome.error, AddTagUntilBad::badByte);
        EXPECT_EQ(outcome.faultOffset, static_cast<std::int64_t>(c.reported));
        EXPECT_EQ(outcome.done, static_cast<std::int64_t>(c.reported));
        EXPECT_FALSE(outcome.wroteBeyond);
        EXPECT_TRUE(readWholeFile(path("b")) == added(bytes.substr(0, c.reported), 2));
    }
}

// Into a file that holds more than the run writes, nothing of it is cut: the caller hears
// whether bytes past the fault were written (later ranges may have, or may have stopped
// before their first block).
TEST_F(DataPathRanges, AFaultBeforeWrittenBytesOfAnExistingTargetLeavesThemAndSaysSo) {
    std::string bytes = letters(40 * block);
    bytes[5 * block] = static_cast<char>(bad);
    files(bytes);
    writeWholeFile(path("b"), std::string(bytes.size(), 'z'));
    const UniqueFd existing(::open(path("b").c_str(), O_RDWR));
    const AddTagUntilBad transform;
    DataPath data(4, block);
    const DataPath::RangedOutcome outcome = data.runInRanges(
        {source.get()}, {existing.get()}, transform, 0, static_cast<std::int64_t>(bytes.size()), 1);

    EXPECT_EQ(outcome.done, static_cast<std::int64_t>(5 * block));
    const std::string result = readWholeFile(path("b"));
    ASSERT_EQ(result.size(), bytes.size());
    EXPECT_TRUE(result.substr(0, 5 * block) == added(bytes.substr(0, 5 * block), 1));
    const std::string after = result.substr(5 * block);
    EXPECT_EQ(outcome.wroteBeyond, after != std::string(after.size(), 'z'));
}

TEST_F(DataPathRanges, AFailedWriteIsReportedWhereItStoppedAndEarlierRangesComplete) {
    const std::string bytes = letters(40 * block);
    files(bytes);
    // The file size limit ends the target inside the third of five ranges; the workers hold
    // back the signal it raises, so the write fails with EFBIG.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const rlimit limited{23 * block + 1000, before.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    DataPath::RangedOutcome outcome;
    {
        const AddTagUntilBad transform;
        DataPath data(4, block);
        outcome = data.runInRanges({source.get()}, {target.get()}, transform, 0,
                                   static_cast<std::int64_t>(bytes.size()), 2);
    }
    ::setrlimit(RLIMIT_FSIZE, &before);

    EXPECT_EQ(outcome.failure, BlockOutcome::Failure::Write);
    EXPECT_EQ(outcome.error, EFBIG);
    EXPECT_EQ(outcome.done, static_cast<std::int64_t>(23 * block + 1000));
    EXPECT_TRUE(readWholeFile(path("b")) == added(bytes.substr(0, 23 * block + 1000), 2));
}

TEST_F(DataPathRanges, ASourceShorterThanTheRunEndsItWhereItEnds) {
    const std::string bytes = letters(33 * block + 300);
    files(bytes);
    const AddTagUntilBad transform;
    DataPath data(4, block);
    const DataPath::RangedOutcome outcome =
        data.runInRanges({source.get()}, {target.get()}, transform, 0, 40 * block, 1);

    EXPECT_EQ(outcome.failure, BlockOutcome::Failure::SourceEnded);
    EXPECT_EQ(outcome.done, static_cast<std::int64_t>(bytes.size()));
    EXPECT_TRUE(readWholeFile(path("b")) == added(bytes, 1));
}

} // namespace
} // namespace qts
