#include "files/FileChannels.h"

#include "files/ChannelTestSupport.h"
#include "support/ChildProcess.h"
#include "support/TemporaryFolder.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace qts {
namespace {

using test::bytesOf;
using test::raisedNumber;
using test::textOf;

std::string readExactly(int fd, std::size_t count) {
    std::string text(count, '\0');
    for (std::size_t done = 0; done < count;) {
        const ssize_t got = ::read(fd, text.data() + done, count - done);
        if (got <= 0) return text.substr(0, done);
        done += static_cast<std::size_t>(got);
    }
    return text;
}

std::string readBack(FileChannels& channels, int channel, std::size_t count) {
    std::string buffer(count, '\xEE');
    channels.readAt(channel, 1, {reinterpret_cast<std::uint8_t*>(buffer.data()), count});
    return buffer;
}

TEST(FileChannelDevices, TheNullDeviceCountsWhatIsWrittenAndReadsAsZeroes) {
    FileChannels channels;
    channels.openBinary(1, "/dev/null", WhenMissing::Fail);
    EXPECT_EQ(channels.channel(1).kind, ChannelKind::CharacterDevice);
    EXPECT_EQ(channels.channelLength(1), 0);
    channels.writeAt(1, 1, bytesOf("0123456789"));
    channels.writeAt(1, 500, bytesOf("abcde")); // a device is not positioned
    EXPECT_EQ(channels.channelLength(1), 15);
    EXPECT_EQ(readBack(channels, 1, 3), std::string(3, '\0'));
    channels.truncateChannel(1, 0);
    EXPECT_EQ(channels.channelLength(1), 15);
    channels.closeChannels({1});
}

TEST(FileChannelDevices, AFifoIsACharacterDeviceInOrderOfBytes) {
    test::TemporaryFolder folder;
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    FileChannels channels;
    channels.openBinary(1, folder / "fifo", WhenMissing::Fail);
    EXPECT_EQ(channels.channel(1).kind, ChannelKind::CharacterDevice);
    EXPECT_EQ(channels.channelLength(1), 0);
    channels.writeAt(1, 7, bytesOf("abc"));
    EXPECT_EQ(channels.channelLength(1), 3);
    EXPECT_EQ(readBack(channels, 1, 3), "abc");
}

TEST(FileChannelDevices, TheFullDeviceRaisesDiskFullAndClosesTheChannel) {
    FileChannels channels;
    channels.openBinary(2, "/dev/full", WhenMissing::Fail);
    EXPECT_EQ(raisedNumber([&] { channels.writeAt(2, 1, bytesOf("x")); }), 61);
    EXPECT_FALSE(channels.isOpen(2));
}

TEST(FileChannelDevices, ASocketCannotBeOpened) {
    test::TemporaryFolder folder;
    const std::string name = folder / "socket";
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(name.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    ASSERT_EQ(::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    FileChannels channels;
    EXPECT_EQ(raisedNumber([&] { channels.openBinary(1, name); }), 68);
}

// A FIFO the user may only write to opens write-only; once its reader is gone a write
// fails as a device error, and the program does not die of SIGPIPE.
TEST(FileChannelDevices, AWriteOnlyFifoWithoutReaderIsADeviceError) {
    test::TemporaryFolder folder;
    const std::string name = folder / "fifo";
    ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    const std::string result = test::runInChild([&] {
        test::ChildReport report;
        UniqueFd reader(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        ::chmod(name.c_str(), 0222);
        if (std::string failure = test::becomeUnprivileged(); !failure.empty()) return failure;
        FileChannels channels;
        channels.openBinary(1, name, WhenMissing::Fail);
        report.expectTrue(channels.channel(1).writable && !channels.channel(1).readable,
                          "write-only");
        channels.writeAt(1, 1, bytesOf("abc"));
        report.expectEqual(readExactly(reader.get(), 3), "abc", "read by the reader");
        reader.reset();
        report.expectEqual(raisedNumber([&] { channels.writeAt(1, 1, bytesOf("d")); }), 57,
                           "write");
        channels.closeAllChannels();
        // Without a reader, opening for writing only finds no one to write to.
        report.expectEqual(raisedNumber([&] { channels.openBinary(1, name); }), 68, "open");
        return report.text();
    });
    EXPECT_EQ(result, "");
}

TEST(FileChannelDevices, ATerminalPassesBytesUnchangedAndGetsItsModesBack) {
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(master.valid());
    ASSERT_EQ(::grantpt(master.get()), 0);
    ASSERT_EQ(::unlockpt(master.get()), 0);
    const std::string slaveName = ::ptsname(master.get());
    UniqueFd observer(::open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    termios before{};
    ASSERT_EQ(::tcgetattr(observer.get(), &before), 0);
    ASSERT_NE(before.c_lflag & ICANON, 0u);

    FileChannels channels;
    channels.openBinary(1, slaveName, WhenMissing::Fail);
    EXPECT_EQ(channels.channel(1).kind, ChannelKind::CharacterDevice);
    termios during{};
    ASSERT_EQ(::tcgetattr(observer.get(), &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(during.c_oflag & OPOST, 0u);

    channels.writeAt(1, 1, bytesOf("a\nb"));
    EXPECT_EQ(readExactly(master.get(), 3), "a\nb");
    ASSERT_EQ(::write(master.get(), "x\ry", 3), 3);
    EXPECT_EQ(readBack(channels, 1, 3), "x\ry");
    EXPECT_EQ(channels.channelLength(1), 3);

    channels.closeChannels({1});
    termios after{};
    ASSERT_EQ(::tcgetattr(observer.get(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
}

} // namespace
} // namespace qts
