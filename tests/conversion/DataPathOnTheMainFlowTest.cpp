// The data path with no worker thread (none asked for, or none could start under the
// process's limits): the main flow does each block's work, with the same outcomes.
#include "conversion/DataPath.h"

#include "files/ChannelTestSupport.h"
#include "posix/UniqueFd.h"
#include "support/TemporaryFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace qts {
namespace {

constexpr std::size_t block = 4096;

// Adds the tag to every byte, and counts the blocks transformed on another thread than the
// one that made it.
class AddTagCountingThreads final : public BlockTransform {
public:
    bool sameLength() const noexcept override { return true; }
    TransformResult transform(std::uint32_t tag, std::span<std::uint8_t> input, bool,
                              std::span<std::uint8_t>) const override {
        if (std::this_thread::get_id() != maker_) ++elsewhere_;
        for (std::uint8_t& b : input) b = static_cast<std::uint8_t>(b + tag);
        return {.produced = input.size()};
    }
    int elsewhere() const { return elsewhere_.load(); }

private:
    std::thread::id maker_ = std::this_thread::get_id();
    mutable std::atomic<int> elsewhere_{0};
};

TEST(DataPathOnTheMainFlow, EveryBlockIsWrittenOnceInOrderWithItsTag) {
    test::TemporaryFolder folder;
    std::string bytes(5 * block + 123, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13);
    test::writeWholeFile(folder / "a", bytes);
    const UniqueFd source(::open((folder / "a").c_str(), O_RDONLY));
    const UniqueFd target(::open((folder / "b").c_str(), O_RDWR | O_CREAT, 0600));
    const AddTagCountingThreads transform;
    DataPath path(0, block);
    EXPECT_EQ(path.workers(), 0u);

    // The interactive run's way: each block confirmed with the tag of its moment, taken,
    // then the next; and the command line's, one block confirmed ahead.
    for (const int ahead : {1, 2}) {
        SCOPED_TRACE(ahead);
        ::ftruncate(target.get(), 0);
        path.start({source.get()}, {target.get()}, transform, 0,
                   static_cast<std::int64_t>(bytes.size()), 1);
        std::vector<BlockOutcome> outcomes;
        std::int64_t confirmed = 0;
        bool more = true;
        for (;;) {
            while (more && path.pending() < ahead) {
                more = path.confirmNext(static_cast<std::uint32_t>(confirmed + 1));
                if (more) ++confirmed;
            }
            const auto outcome = path.awaitNext();
            if (!outcome) break;
            outcomes.push_back(*outcome);
        }
        ASSERT_EQ(outcomes.size(), 6u);
        std::string expected = bytes;
        for (std::size_t i = 0; i < expected.size(); ++i)
            expected[i] = static_cast<char>(static_cast<std::uint8_t>(expected[i]) + i / block + 1);
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            EXPECT_EQ(outcomes[i].block, static_cast<std::int64_t>(i));
            EXPECT_EQ(outcomes[i].failure, BlockOutcome::Failure::None);
        }
        EXPECT_TRUE(test::readWholeFile(folder / "b") == expected);
    }
    EXPECT_EQ(transform.elsewhere(), 0);
}

} // namespace
} // namespace qts
