#include "files/FileChannels.h"

#include "files/ChannelTestSupport.h"
#include "platform/EventFd.h"
#include "platform/UniqueFd.h"
#include "support/TemporaryFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qts {
namespace {

using test::bytesOf;
using test::raisedNumber;
using test::readWholeFile;
using test::writeWholeFile;

constexpr OpenRules sourceRules{.whenMissing = WhenMissing::Fail, .regularFileOnly = true};
constexpr OpenRules targetRules{.forWriting = true, .lockWhileOpen = true};

class FileChannelRules : public testing::Test {
protected:
    test::TemporaryFolder folder;
};

// Only a regular file has a length that says what it holds; nothing else is even opened.
TEST_F(FileChannelRules, ASourceThatIsNotARegularFileIsABadFileMode) {
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const UniqueFd pipeRead(ends[0]);
    const UniqueFd pipeWrite(ends[1]);
    const std::vector<std::string> names{fifo, "/dev/null", "/dev/zero",
                                         "/dev/fd/" + std::to_string(pipeRead.get())};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        FileChannels channels;
        EXPECT_EQ(raisedNumber([&] { channels.openBinary(1, name, sourceRules); }), 54);
        EXPECT_FALSE(channels.isOpen(1));
    }
    // Not opened at all: a writer waiting for a reader is still waiting.
    EXPECT_LT(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC), 0);
    EXPECT_EQ(errno, ENXIO);

    writeWholeFile(folder / "plain", "text");
    FileChannels channels;
    channels.openBinary(1, folder / "plain", sourceRules);
    EXPECT_EQ(channels.channelLength(1), 4);
    EXPECT_EQ(raisedNumber([&] { channels.openBinary(2, folder / "missing", sourceRules); }), 53);
    EXPECT_EQ(raisedNumber([&] { channels.openBinary(2, folder.path().string(), sourceRules); }),
              75);
}

TEST_F(FileChannelRules, AFifoToWriteWithoutAReaderIsRefusedAtOnce) {
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    FileChannels channels;
    EXPECT_EQ(raisedNumber([&] { channels.openBinary(2, fifo, targetRules); }), 68);
    EXPECT_FALSE(channels.isOpen(2));

    const UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader.valid());
    channels.openBinary(2, fifo, targetRules);
    EXPECT_TRUE(channels.channel(2).writable);
    EXPECT_FALSE(channels.channel(2).readable); // never a reader of its own
}

// A reader that takes nothing: the write waits for it, and the break ends the wait.
TEST_F(FileChannelRules, AWriteWaitingForADeviceEndsAtTheBreak) {
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader.valid());
    EventFd breakNotice;
    FileChannels channels;
    channels.setBreakNotice(breakNotice.fd());
    channels.openBinary(2, fifo, targetRules);
    breakNotice.signal();
    const std::string block(4 * 1024 * 1024, 'x'); // far more than the pipe holds
    EXPECT_THROW(channels.writeAt(2, 1, bytesOf(block)), TransferBroken);
}

TEST_F(FileChannelRules, ATargetIsLockedAgainstAnotherConversionWhileItIsOpen) {
    const std::string target = folder / "target";
    writeWholeFile(target, "old text");
    FileChannels first;
    first.openBinary(2, target, targetRules);

    FileChannels second;
    EXPECT_EQ(raisedNumber([&] { second.openBinary(2, target, targetRules); }), 70);
    EXPECT_FALSE(second.isOpen(2));
    // In place: the same file as the source is not locked, so it opens beside the target.
    second.openBinary(1, target, sourceRules);
    EXPECT_EQ(second.channelLength(1), 8);
    EXPECT_EQ(readWholeFile(target), "old text"); // plain readers are not disturbed

    first.closeAllChannels();
    second.openBinary(2, target, targetRules);
    EXPECT_TRUE(second.isOpen(2));
}

} // namespace
} // namespace qts
