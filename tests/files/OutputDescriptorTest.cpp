// The command line's outputs: what a descriptor reaches, every byte written through partial
// writes, the failures of a gone reader and a full device; the devices an output name may
// be; the nameless spool file.
#include "files/DeviceOutput.h"
#include "files/OutputDescriptor.h"
#include "files/SpoolFile.h"

#include "errors/ErrorMessages.h"
#include "files/FileFailure.h"
#include "support/TemporaryFolder.h"
#include "ChannelTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qts {
namespace {

using test::TemporaryFolder;

// Returns a copy of the FileFailure, or nullopt when the action finished without one. Any other
// exception passes through and fails the test. Callers assert that the result holds a value before
// they look into it.
template <class Action> std::optional<FileFailure> failureOf(Action&& action) {
    try {
        action();
    } catch (const FileFailure& failure) {
        return failure;
    }
    return std::nullopt;
}

TEST(OutputDescriptor, TellsAFileFromAPipe) {
    TemporaryFolder folder;
    const int file = ::open((folder / "out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    const OutputDescriptor toFile(file);
    EXPECT_TRUE(toFile.regular());
    EXPECT_EQ(toFile.kind(), ChannelKind::DiskFile);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const OutputDescriptor toPipe(ends[1]);
    EXPECT_FALSE(toPipe.regular());
    EXPECT_EQ(toPipe.kind(), ChannelKind::CharacterDevice);
    for (const int fd : {file, ends[0], ends[1]}) ::close(fd);
}

// More than a pipe holds: the writes are partial, and every byte arrives in order.
TEST(OutputDescriptor, WritesEveryByteThroughPartialWrites) {
    std::vector<std::uint8_t> bytes(1 << 20);
    // i * 7 alone would repeat every 256 bytes, so a lost or doubled block of that size could go
    // unseen. The i / 251 term shifts the pattern: byte 0 is 0, while byte 256 is 1792 + 1, which
    // is 1 after the cast.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::vector<std::uint8_t> received;
    // The reader has to run alongside the write, which would otherwise block for good once the
    // pipe is full.
    std::thread reader([&] {
        std::uint8_t buffer[1000];
        for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
            received.insert(received.end(), buffer, buffer + n);
    });
    OutputDescriptor(ends[1]).write(bytes);
    ::close(ends[1]);
    // The write end must be closed before this join: the reader's loop ends only when read returns
    // 0, at the end of the pipe. After the join, the received bytes can be compared without a
    // race.
    reader.join();
    ::close(ends[0]);
    EXPECT_EQ(received, bytes);
}

TEST(OutputDescriptor, AGoneReaderAndAFullDeviceAreWriteFailures) {
    // With the default action, SIGPIPE would kill the test process before the write could return
    // EPIPE.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    const auto gone = failureOf([&] { OutputDescriptor(ends[1]).write(test::bytesOf("x")); });
    ::close(ends[1]);
    // Restored ahead of the assertions, because a failing ASSERT returns from the test at once.
    std::signal(SIGPIPE, previous);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->errnoValue, EPIPE);
    EXPECT_EQ(gone->operation, FileOperation::Write);

    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    // The skip returns here, after the pipe half has already been checked.
    if (full < 0) GTEST_SKIP() << "no /dev/full here";
    const auto failure = failureOf([&] { OutputDescriptor(full).write(test::bytesOf("x")); });
    ::close(full);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->errnoValue, ENOSPC);
    EXPECT_EQ(failure->number, err::DiskFull);
}

TEST(DeviceOutput, OpensDevicesAndFifosLeavesFilesAndRefusesADirectory) {
    TemporaryFolder folder;
    EXPECT_TRUE(openDeviceOutput("/dev/null"));
    test::writeWholeFile(folder / "file", "x");
    EXPECT_FALSE(openDeviceOutput(folder / "file"));
    EXPECT_FALSE(openDeviceOutput(folder / "absent"));
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    // A non-blocking open for reading succeeds without a writer, and it gives the FIFO the reader
    // that an open for writing needs.
    const int reader = ::open((folder / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const auto fifo = openDeviceOutput(folder / "fifo");
    ASSERT_TRUE(fifo);
    ASSERT_EQ(::write(fifo->get(), "via fifo", 8), 8);
    char buffer[8];
    EXPECT_EQ(::read(reader, buffer, sizeof buffer), 8);
    ::close(reader);
    const auto directory = failureOf([&] { (void)openDeviceOutput(folder.path()); });
    ASSERT_TRUE(directory);
    EXPECT_EQ(directory->errnoValue, EISDIR);
    EXPECT_EQ(directory->operation, FileOperation::Open);
}

TEST(SpoolFile, HasNoNameAndHoldsWhatIsWritten) {
    TemporaryFolder folder;
    UniqueFd spool = createSpoolFile(folder.path());
    ASSERT_TRUE(spool.valid());
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    ASSERT_EQ(::write(spool.get(), "held", 4), 4);
    char buffer[4];
    // The write left the offset at 4, so the bytes are read back by position, from 0.
    EXPECT_EQ(::pread(spool.get(), buffer, sizeof buffer, 0), 4);
    EXPECT_EQ(std::string(buffer, 4), "held");
    const auto missing = failureOf([&] { (void)createSpoolFile(folder / "absent"); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->operation, FileOperation::Create);
}

TEST(SpoolFile, TheFolderIsTmpdirElseTmp) {
    const char* was = std::getenv("TMPDIR");
    // Copied into a string, since the pointer from getenv may not survive the setenv below.
    const std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;
    ::setenv("TMPDIR", "/var/spool-here", 1);
    EXPECT_EQ(spoolFolder(), "/var/spool-here");
    ::unsetenv("TMPDIR");
    EXPECT_EQ(spoolFolder(), "/tmp");
    // If TMPDIR was unset at the start, the unsetenv above has already put that back.
    if (saved) ::setenv("TMPDIR", saved->c_str(), 1);
}

} // namespace
} // namespace qts
