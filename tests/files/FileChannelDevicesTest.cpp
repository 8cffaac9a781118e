/*
 * Exercises channels on things that are not disk files: a FIFO and a pseudo-terminal. The tests
 * hold the other end themselves, as a reader descriptor or as the terminal's master, so they
 * compare the bytes that really cross. The FIFO test works in a child process that gives up its
 * privileges and returns its findings as text; the terminal test reads the settings before, during
 * and after the time the channel is open.
 */
#include "files/FileChannels.h"

#include "files/ChannelTestSupport.h"
#include "posix/SignalsHeld.h"
#include "posix/Transfer.h"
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
#include <cerrno>
#include <cstring>
#include <string>

namespace qts {
namespace {

using test::bytesOf;
using test::raisedNumber;

// Loops because a FIFO or a terminal may hand over fewer bytes than asked. End of file or an error
// ends it early with what has arrived, so a shortfall shows as a mismatch in the caller's
// comparison.
std::string readExactly(int fd, std::size_t count) {
    std::string text(count, '\0');
    for (std::size_t done = 0; done < count;) {
        const ssize_t got = ::read(fd, text.data() + done, count - done);
        if (got <= 0) return text.substr(0, done);
        done += static_cast<std::size_t>(got);
    }
    return text;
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
        // Opened before the mode becomes 0222, since permissions are checked at the open and not
        // at later reads. O_NONBLOCK lets it return with no writer there yet.
        UniqueFd reader(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        ::chmod(name.c_str(), 0222);
        // Root would pass over the permission bits, and the FIFO would not be write-only for it.
        if (std::string failure = test::becomeUnprivileged(); !failure.empty()) return failure;
        FileChannels channels;
        channels.openBinary(1, name, WhenMissing::Fail);
        report.expectTrue(channels.channel(1).writable && !channels.channel(1).readable,
                          "write-only");
        const int fd = channels.openRecord(1).writeFd();
        report.expectTrue(writeAll(fd, bytesOf("abc"), std::nullopt).complete(3), "written");
        report.expectEqual(readExactly(reader.get(), 3), "abc", "read by the reader");
        reader.reset();
        Transfer put;
        {
            // With no reader left the write raises SIGPIPE as well as failing with EPIPE, so the
            // signal is discarded while `held` is still in scope.
            const SignalsHeld held(writeSignals());
            put = writeAll(fd, bytesOf("d"), std::nullopt);
            held.discardRaisedBy(put.error);
        }
        report.expectEqual(put.error, EPIPE, "the write's failure");
        report.expectEqual(raisedNumber([&] { channels.raiseShortWrite(1, put.error); }), 57,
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
    // Terminal modes belong to the terminal and not to a descriptor, so this one sees what the
    // channel changes and puts back.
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

    const int fd = channels.openRecord(1).fd.get();
    EXPECT_TRUE(writeAll(fd, bytesOf("a\nb"), std::nullopt).complete(3));
    EXPECT_EQ(readExactly(master.get(), 3), "a\nb");
    // Canonical mode would hold back `y` until a line end, and ICRNL would turn `\r` into `\n`.
    ASSERT_EQ(::write(master.get(), "x\ry", 3), 3);
    std::string typed(3, '\0');
    EXPECT_TRUE(readAll(fd, {reinterpret_cast<std::uint8_t*>(typed.data()), 3}, std::nullopt)
                    .complete(3));
    EXPECT_EQ(typed, "x\ry");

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
