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
#include <csignal>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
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

// The machine always has a CPU to spare: the workers of a run in order take blocks whatever
// the machine running the tests is doing.
bool alwaysSpare() { return true; }


std::int64_t sizeOf(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 ? status.st_size : -1;
}

class DataPathReadAhead : public ::testing::Test {
protected:
    std::string path(std::string_view name) const { return folder / name; }

    test::TemporaryFolder folder;
    const AddTag addTag;
};

// Each block is given in order with the tag the caller gives for it, transformed once: the
// workers write ahead with the latest tag, and a block they wrote with another is made
// again. Into a target with content past the blocks given (an existing file; the source
// itself, where a block transformed twice, or from bytes already written, would show),
// nothing is written past them: after each outcome the rest is as it was.
TEST_F(DataPathReadAhead, EachBlockIsGivenOnceWithItsTagAndNothingIsWrittenPastContent) {
    const struct {
        const char* what;
        std::function<std::uint32_t(std::int64_t)> tagOf;
    } tags[] = {
        {"one tag", [](std::int64_t) { return 3u; }},
        {"a new tag every block", [](std::int64_t b) { return static_cast<std::uint32_t>(b % 4 + 1); }},
        {"a new tag every third block", [](std::int64_t b) { return static_cast<std::uint32_t>(b / 3 % 2 + 1); }},
    };
    enum class Target { New, Existing, Source };
    const std::size_t size = 20 * block + 77;
    const std::string bytes = sample(size);
    const std::string old(size + 5000, 'x');
    for (const unsigned workers : {0u, 1u, 3u}) {
        for (const auto& tag : tags) {
            for (const Target kind : {Target::New, Target::Existing, Target::Source}) {
                SCOPED_TRACE(std::to_string(workers) + " workers, " + tag.what + ", " +
                             (kind == Target::New        ? "a new target"
                              : kind == Target::Existing ? "an existing target"
                                                         : "in place"));
                writeWholeFile(path("a"), bytes);
                if (kind == Target::Existing) writeWholeFile(path("b"), old);
                const bool inPlace = kind == Target::Source;
                const UniqueFd source(::open(path("a").c_str(), inPlace ? O_RDWR : O_RDONLY));
                const UniqueFd other(inPlace ? -1
                                             : ::open(path("b").c_str(),
                                                      O_WRONLY | O_CREAT |
                                                          (kind == Target::New ? O_TRUNC : 0),
                                                      0600));
                const int target = inPlace ? source.get() : other.get();
                DataPath path(workers, block, alwaysSpare);
                path.startReadAhead({source.get()}, {target, true, static_cast<std::int64_t>(size)},
                                    addTag, 0, static_cast<std::int64_t>(size), tag.tagOf(0));

                std::string expected;
                for (std::int64_t b = 0; b < 21; ++b) {
                    const std::optional<BlockOutcome> outcome = path.writeNext(tag.tagOf(b));
                    ASSERT_TRUE(outcome);
                    const std::size_t length = b < 20 ? block : 77;
                    EXPECT_EQ(outcome->block, b);
                    EXPECT_EQ(outcome->sourceOffset, b * static_cast<std::int64_t>(block));
                    EXPECT_EQ(outcome->read, length);
                    EXPECT_EQ(outcome->written, length);
                    EXPECT_EQ(outcome->failure, BlockOutcome::Failure::None);
                    expected += added(bytes.substr(static_cast<std::size_t>(b) * block, length),
                                      tag.tagOf(b));
                    if (kind != Target::New) {
                        const std::string& rest = inPlace ? bytes : old;
                        ASSERT_TRUE(readWholeFile(this->path(inPlace ? "a" : "b")) ==
                                    expected + rest.substr(expected.size()));
                    }
                }
                EXPECT_FALSE(path.writeNext(1));
                const std::string& rest = kind == Target::Existing ? old : bytes;
                EXPECT_TRUE(readWholeFile(this->path(inPlace ? "a" : "b")) ==
                            expected + rest.substr(std::min(rest.size(), expected.size())));
            }
        }
    }
}

// Read ahead before another program cut the source short: written only as far as the
// source still goes, and the block that meets its new end says so.
TEST_F(DataPathReadAhead, ASourceCutShortAfterItWasReadAheadEndsWhereItNowEnds) {
    const std::size_t size = 12 * block;
    const std::size_t cut = 4 * block + 100;
    const std::string bytes = sample(size);
    for (const unsigned workers : {0u, 3u}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        writeWholeFile(path("a"), bytes);
        const UniqueFd source(::open(path("a").c_str(), O_RDWR));
        const UniqueFd target(::open(path("b").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        DataPath path(workers, block);
        path.startReadAhead({source.get()}, {target.get()}, addTag, 0,
                            static_cast<std::int64_t>(size), 1);
        std::vector<BlockOutcome> outcomes;
        for (int b = 0; b < 2; ++b) outcomes.push_back(*path.writeNext(1));
        ASSERT_EQ(::ftruncate(source.get(), static_cast<off_t>(cut)), 0);
        while (const std::optional<BlockOutcome> outcome = path.writeNext(1))
            outcomes.push_back(*outcome);

        ASSERT_EQ(outcomes.size(), 5u);
        EXPECT_EQ(outcomes[3].failure, BlockOutcome::Failure::None);
        EXPECT_EQ(outcomes[4].failure, BlockOutcome::Failure::SourceEnded);
        EXPECT_EQ(outcomes[4].read, 100u);
        EXPECT_EQ(outcomes[4].written, 100u);
        EXPECT_TRUE(readWholeFile(this->path("b")) == added(bytes.substr(0, cut), 1));
    }
}

// The calling flow writes, and holds the signal a write past the file size limit raises: the
// write fails with EFBIG instead of ending the program, and nothing after it is written.
TEST_F(DataPathReadAhead, AWritePastTheFileSizeLimitFailsWithEfbigAndEndsTheRun) {
    const std::string bytes = sample(6 * block);
    for (const unsigned workers : {0u, 2u}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        writeWholeFile(path("a"), bytes);
        const UniqueFd source(::open(path("a").c_str(), O_RDONLY));
        const UniqueFd target(::open(path("b").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        rlimit before{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
        const rlimit limited{2 * block + 1000, before.rlim_max};
        std::vector<BlockOutcome> outcomes;
        {
            DataPath path(workers, block);
            path.startReadAhead({source.get()}, {target.get()}, addTag, 0,
                                static_cast<std::int64_t>(bytes.size()), 2);
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
            while (const std::optional<BlockOutcome> outcome = path.writeNext(2))
                outcomes.push_back(*outcome);
            ::setrlimit(RLIMIT_FSIZE, &before);
        }
        sigset_t pending;
        ASSERT_EQ(::sigpending(&pending), 0);
        EXPECT_FALSE(::sigismember(&pending, SIGXFSZ));

        ASSERT_EQ(outcomes.size(), 3u);
        EXPECT_EQ(outcomes[2].failure, BlockOutcome::Failure::Write);
        EXPECT_EQ(outcomes[2].error, EFBIG);
        EXPECT_EQ(outcomes[2].written, 1000u);
        EXPECT_TRUE(readWholeFile(path("b")) == added(bytes.substr(0, 2 * block + 1000), 2));
    }
}

// A stop between blocks leaves the target as the outcomes given say, whatever the workers
// wrote past them, gives back what was reserved past it, and the next run starts afresh.
TEST_F(DataPathReadAhead, AStopLeavesTheTargetAsFarAsTheBlocksWritten) {
    const std::string bytes = sample(10 * block);
    writeWholeFile(path("a"), bytes);
    const UniqueFd source(::open(path("a").c_str(), O_RDONLY));
    const UniqueFd target(::open(path("b").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    DataPath path(3, block);
    path.startReadAhead({source.get()}, {target.get(), true, static_cast<std::int64_t>(bytes.size())},
                        addTag, 0, static_cast<std::int64_t>(bytes.size()), 5);
    for (int b = 0; b < 3; ++b) ASSERT_TRUE(path.writeNext(5));

    path.stop();

    EXPECT_FALSE(path.writeNext(5));
    EXPECT_TRUE(readWholeFile(this->path("b")) == added(bytes.substr(0, 3 * block), 5));
    struct stat status {};
    ASSERT_EQ(::fstat(target.get(), &status), 0);
    EXPECT_LE(status.st_blocks * 512, 3 * static_cast<std::int64_t>(block) + 4096);

    path.startReadAhead({source.get()}, {target.get()}, addTag, 3 * block, 7 * block, 6);
    while (path.writeNext(6)) {}
    EXPECT_TRUE(readWholeFile(this->path("b")) ==
                added(bytes.substr(0, 3 * block), 5) + added(bytes.substr(3 * block), 6));
}

// A stop between any two blocks of a run into an existing target, with the tag changing on
// the way, leaves the blocks given and the target's old bytes past them, whether the old content goes
// past the run's end or ends inside it.
TEST_F(DataPathReadAhead, AStopLeavesAnExistingTargetWithItsOldBytesPastTheBlocksGiven) {
    const std::size_t blocks = 40;
    const std::size_t size = blocks * block + 300;
    const std::string bytes = sample(size);
    const auto tagOf = [](std::int64_t b) { return static_cast<std::uint32_t>(b / 3 % 2 + 1); };
    const struct {
        const char* what;
        std::string old;
    } olds[] = {
        {"longer than the source", std::string(size + 3 * block, 'x')},
        {"ending inside the run", std::string(9 * block + 123, 'y')},
    };
    for (const unsigned workers : {1u, 3u}) {
        for (const auto& old : olds) {
            for (std::size_t stopAt = 0; stopAt <= blocks + 1; ++stopAt) {
                SCOPED_TRACE(std::to_string(workers) + " workers, an old target " + old.what +
                             ", " + std::to_string(stopAt) + " blocks given");
                writeWholeFile(path("a"), bytes);
                writeWholeFile(path("b"), old.old);
                const UniqueFd source(::open(path("a").c_str(), O_RDONLY));
                const UniqueFd target(::open(path("b").c_str(), O_RDWR));
                DataPath path(workers, block, alwaysSpare);
                path.startReadAhead({source.get()}, {target.get(), true, static_cast<std::int64_t>(size)},
                                    addTag, 0, static_cast<std::int64_t>(size), tagOf(0));
                std::string expected;
                for (std::size_t b = 0; b < stopAt; ++b) {
                    const std::optional<BlockOutcome> outcome =
                        path.writeNext(tagOf(static_cast<std::int64_t>(b)));
                    ASSERT_TRUE(outcome);
                    ASSERT_EQ(outcome->failure, BlockOutcome::Failure::None);
                    expected += added(bytes.substr(b * block, outcome->written),
                                      tagOf(static_cast<std::int64_t>(b)));
                }

                path.stop();

                EXPECT_FALSE(path.writeNext(1));
                EXPECT_TRUE(readWholeFile(this->path("b")) ==
                            expected + old.old.substr(std::min(old.old.size(), expected.size())));
            }
        }
    }
}

// Adds the tag as AddTag does, taking its time on the workers now and then: the main flow
// then finds the block it takes next still being made, or made and not yet written.
class SlowOnTheWorkers final : public BlockTransform {
public:
    bool sameLength() const noexcept override { return true; }
    TransformResult transform(std::uint32_t tag, std::span<std::uint8_t> input, bool last,
                              std::span<std::uint8_t> output) const override {
        if (std::this_thread::get_id() != mainFlow_ && calls_.fetch_add(1) % 3 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        return addTag_.transform(tag, input, last, output);
    }

private:
    const std::thread::id mainFlow_ = std::this_thread::get_id();
    mutable std::atomic<unsigned> calls_{0};
    const AddTag addTag_;
};

// Workers slower than the main flow into an existing target, the tag changing on the way:
// each block is given once with its tag, whoever made it, and after each the target holds
// the blocks given and its old bytes past them.
TEST_F(DataPathReadAhead, WorkersSlowerThanTheMainFlowWriteNothingPastTheBlocksGiven) {
    const std::size_t blocks = 60;
    const std::size_t size = blocks * block + 11;
    const std::string bytes = sample(size);
    const std::string old(size + 2 * block, 'w');
    const auto tagOf = [](std::int64_t b) { return static_cast<std::uint32_t>(b / 5 % 3 + 1); };
    for (const unsigned workers : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        writeWholeFile(path("a"), bytes);
        writeWholeFile(path("b"), old);
        const UniqueFd source(::open(path("a").c_str(), O_RDONLY));
        const UniqueFd target(::open(path("b").c_str(), O_RDWR));
        const SlowOnTheWorkers slow;
        DataPath path(workers, block, alwaysSpare);
        path.startReadAhead({source.get()}, {target.get()}, slow, 0, static_cast<std::int64_t>(size),
                            tagOf(0));
        std::string expected;
        for (std::int64_t b = 0; b <= static_cast<std::int64_t>(blocks); ++b) {
            const std::optional<BlockOutcome> outcome = path.writeNext(tagOf(b));
            ASSERT_TRUE(outcome);
            ASSERT_EQ(outcome->block, b);
            ASSERT_EQ(outcome->failure, BlockOutcome::Failure::None);
            expected += added(bytes.substr(static_cast<std::size_t>(b) * block, outcome->written), tagOf(b));
            ASSERT_TRUE(readWholeFile(this->path("b")) == expected + old.substr(expected.size()));
        }
        EXPECT_FALSE(path.writeNext(1));
        EXPECT_EQ(expected.size(), size);
    }
}

// Adds the tag as AddTag does, and remembers whether a thread other than the one that made
// it (the main flow) ever transformed a block.
class WatchingTheWorkers final : public BlockTransform {
public:
    bool sameLength() const noexcept override { return true; }
    TransformResult transform(std::uint32_t tag, std::span<std::uint8_t> input, bool last,
                              std::span<std::uint8_t> output) const override {
        if (std::this_thread::get_id() != mainFlow_) onAWorker_.store(true);
        return addTag_.transform(tag, input, last, output);
    }
    bool onAWorker() const { return onAWorker_.load(); }

private:
    const std::thread::id mainFlow_ = std::this_thread::get_id();
    mutable std::atomic<bool> onAWorker_{false};
    const AddTag addTag_;
};

// Into an existing target the workers take no block while the machine has no CPU to spare:
// the main flow makes every block itself. Where the answer changes on the way, each block is
// still given once with its tag, and after each the target holds the blocks given and its old
// bytes past them.
TEST_F(DataPathReadAhead, WhileTheMachineHasNoCpuToSpareTheMainFlowMakesEveryBlockInOrder) {
    const std::size_t blocks = 50;
    const std::size_t size = blocks * block + 99;
    const std::string bytes = sample(size);
    const std::string old(size + block, 'v');
    const auto tagOf = [](std::int64_t b) { return static_cast<std::uint32_t>(b / 7 % 3 + 1); };
    const struct {
        const char* what;
        std::function<bool(unsigned)> spareAtLook;
        bool workersMayTakePart;
    } machines[] = {
        {"never a CPU to spare", [](unsigned) { return false; }, false},
        {"a CPU to spare at every other look", [](unsigned look) { return look % 2 == 0; }, true},
        {"a CPU to spare from the third look on", [](unsigned look) { return look >= 2; }, true},
        {"a CPU to spare up to the third look", [](unsigned look) { return look < 2; }, true},
    };
    for (const unsigned workers : {1u, 4u}) {
        for (const auto& machine : machines) {
            SCOPED_TRACE(std::to_string(workers) + " workers, " + machine.what);
            writeWholeFile(path("a"), bytes);
            writeWholeFile(path("b"), old);
            const UniqueFd source(::open(path("a").c_str(), O_RDONLY));
            const UniqueFd target(::open(path("b").c_str(), O_RDWR));
            const WatchingTheWorkers watching;
            unsigned looks = 0;
            DataPath path(workers, block, [&] { return machine.spareAtLook(looks++); });
            path.startReadAhead({source.get()}, {target.get()}, watching, 0,
                                static_cast<std::int64_t>(size), tagOf(0));
            std::string expected;
            for (std::int64_t b = 0; b <= static_cast<std::int64_t>(blocks); ++b) {
                const std::optional<BlockOutcome> outcome = path.writeNext(tagOf(b));
                ASSERT_TRUE(outcome);
                ASSERT_EQ(outcome->block, b);
                ASSERT_EQ(outcome->failure, BlockOutcome::Failure::None);
                expected += added(bytes.substr(static_cast<std::size_t>(b) * block, outcome->written), tagOf(b));
                ASSERT_TRUE(readWholeFile(this->path("b")) == expected + old.substr(expected.size()));
            }
            EXPECT_FALSE(path.writeNext(1));
            EXPECT_EQ(expected.size(), size);
            // Asked at the start and every few blocks after.
            EXPECT_GE(looks, 1u + blocks / DataPath::spareLookEvery);
            if (!machine.workersMayTakePart) {
                EXPECT_FALSE(watching.onAWorker());
            }
        }
    }
}

// A source cut short during a run into an existing target: the target holds what the source
// still had, converted, and its old bytes past that.
TEST_F(DataPathReadAhead, ASourceCutShortIntoAnExistingTargetLeavesItsOldBytesPastTheNewEnd) {
    const std::size_t size = 30 * block;
    const std::size_t cut = 6 * block + 100;
    const std::string bytes = sample(size);
    const std::string old(size + 50, 'z');
    for (const unsigned workers : {1u, 3u}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        writeWholeFile(path("a"), bytes);
        writeWholeFile(path("b"), old);
        const UniqueFd source(::open(path("a").c_str(), O_RDWR));
        const UniqueFd target(::open(path("b").c_str(), O_RDWR));
        DataPath path(workers, block, alwaysSpare);
        path.startReadAhead({source.get()}, {target.get()}, addTag, 0,
                            static_cast<std::int64_t>(size), 4);
        std::vector<BlockOutcome> outcomes;
        for (int b = 0; b < 2; ++b) outcomes.push_back(*path.writeNext(4));
        ASSERT_EQ(::ftruncate(source.get(), static_cast<off_t>(cut)), 0);
        while (const std::optional<BlockOutcome> outcome = path.writeNext(4))
            outcomes.push_back(*outcome);

        ASSERT_EQ(outcomes.size(), 7u);
        EXPECT_EQ(outcomes[6].failure, BlockOutcome::Failure::SourceEnded);
        EXPECT_EQ(outcomes[6].written, 100u);
        EXPECT_TRUE(readWholeFile(this->path("b")) == added(bytes.substr(0, cut), 4) + old.substr(cut));
    }
}

// An empty run has no block.
TEST_F(DataPathReadAhead, AnEmptyRunHasNoBlock) {
    writeWholeFile(path("a"), "");
    const UniqueFd source(::open(path("a").c_str(), O_RDONLY));
    const UniqueFd target(::open(path("b").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    DataPath path(2, block);
    path.startReadAhead({source.get()}, {target.get()}, addTag, 0, 0, 1);
    EXPECT_FALSE(path.writeNext(1));
    EXPECT_EQ(sizeOf(target.get()), 0);
}

} // namespace
} // namespace qts
