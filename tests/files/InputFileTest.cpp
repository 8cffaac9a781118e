// The command line's sources: what each kind of name opens as, what it refuses and with
// which number, and reading, rewinding and handing over the descriptor.
#include "files/InputFile.h"

#include "errors/ErrorMessages.h"
#include "files/ErrnoMap.h"
#include "files/FileFailure.h"
#include "support/TemporaryFolder.h"
#include "ChannelTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

namespace qts {
namespace {

using test::TemporaryFolder;
using test::writeWholeFile;

// The failure `action` threw, if any.
template <class Action> std::optional<FileFailure> failureOf(Action&& action) {
    try {
        action();
    } catch (const FileFailure& failure) {
        return failure;
    }
    return std::nullopt;
}

std::string readAll(InputFile& input) {
    std::string text;
    std::array<std::uint8_t, 3> buffer{}; // small, so that reads end inside the file
    for (std::size_t n; (n = input.read(buffer)) != 0;) text.append(buffer.begin(), buffer.begin() + n);
    return text;
}

TEST(InputFile, AFileReadsToItsEndAndRewindsToItsStart) {
    TemporaryFolder folder;
    writeWholeFile(folder / "in.txt", "0123456789");
    for (const bool regularOnly : {false, true}) {
        SCOPED_TRACE(regularOnly ? "openRegular" : "open");
        std::optional<InputFile> input = regularOnly ? InputFile::openRegular(folder / "in.txt")
                                                     : InputFile::open(folder / "in.txt");
        ASSERT_TRUE(input);
        EXPECT_TRUE(input->regular());
        EXPECT_EQ(input->kind(), ChannelKind::DiskFile);
        EXPECT_EQ(input->size(), 10u);
        EXPECT_EQ(input->startOffset(), 0);
        std::array<std::uint8_t, 4> four{};
        EXPECT_EQ(input->read(four), 4u);
        EXPECT_EQ(test::textOf(four), "0123");
        EXPECT_EQ(readAll(*input), "456789");
        input->rewind();
        EXPECT_EQ(readAll(*input), "0123456789");
        // A non-blocking open is made blocking again before reading.
        EXPECT_EQ(::fcntl(input->fd(), F_GETFL) & O_NONBLOCK, 0);
    }
}

TEST(InputFile, AMissingNameIsNumberedByWhatIsWrongWithItsFolder) {
    TemporaryFolder folder;
    writeWholeFile(folder / "file", "x");
    struct Case {
        std::string name;
        int number;
    };
    const Case cases[] = {
        {folder / "absent.txt", err::FileNotFound},
        {folder / "no-folder/absent.txt", err::PathNotFound},
        {folder / "file/absent.txt", err::PathNotFound},
    };
    for (const Case& c : cases) {
        for (const bool regularOnly : {false, true}) {
            SCOPED_TRACE(c.name + (regularOnly ? ", openRegular" : ", open"));
            const auto failure = failureOf([&] {
                if (regularOnly) (void)InputFile::openRegular(c.name);
                else (void)InputFile::open(c.name);
            });
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->number, c.number);
            EXPECT_EQ(failure->operation, FileOperation::Open);
        }
    }
}

TEST(InputFile, ADirectoryIsRefusedAsEisdir) {
    TemporaryFolder folder;
    for (const bool regularOnly : {false, true}) {
        const auto failure = failureOf([&] {
            if (regularOnly) (void)InputFile::openRegular(folder.path());
            else (void)InputFile::open(folder.path());
        });
        ASSERT_TRUE(failure) << regularOnly;
        EXPECT_EQ(failure->errnoValue, EISDIR);
        EXPECT_EQ(failure->number, runTimeErrorFor(EISDIR, FileOperation::Open, ChannelKind::DiskFile));
    }
}

// A FIFO with no writer: opening it for reading would wait for one, so the regular-only
// open refuses it before opening it (a wait here would hang the test).
TEST(InputFile, OpenRegularRefusesAFifoWithoutWaitingForAWriter) {
    TemporaryFolder folder;
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(InputFile::openRegular(folder / "fifo"));
    EXPECT_FALSE(InputFile::openRegular("/dev/null"));
}

TEST(InputFile, APipeHasNoSizeNoStartAndDoesNotRewind) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], "piped", 5), 5);
    ::close(ends[1]);
    const UniqueFd readEnd(ends[0]);
    InputFile input = InputFile::open("/dev/fd/" + std::to_string(ends[0]));
    EXPECT_FALSE(input.regular());
    EXPECT_EQ(input.kind(), ChannelKind::CharacterDevice);
    EXPECT_EQ(input.size(), std::nullopt);
    EXPECT_EQ(input.startOffset(), -1);
    EXPECT_EQ(readAll(input), "piped");
    try {
        input.rewind();
        ADD_FAILURE() << "a pipe rewound";
    } catch (const FileFailure& failure) {
        EXPECT_EQ(failure.errnoValue, ESPIPE);
    }
}

// A spool file is read from its start, wherever its writing left the offset.
TEST(InputFile, ADescriptorOfTheProgramsOwnIsReadFromItsStart) {
    TemporaryFolder folder;
    const int fd = ::open((folder / "spool").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "spooled", 7), 7);
    InputFile input = InputFile::fromDescriptor(UniqueFd(fd));
    EXPECT_EQ(input.size(), 7u);
    EXPECT_EQ(readAll(input), "spooled");
}

TEST(InputFile, AReleasedDescriptorStaysOpenForItsNewOwner) {
    TemporaryFolder folder;
    writeWholeFile(folder / "in.txt", "kept");
    InputFile input = InputFile::open(folder / "in.txt");
    const int fd = input.fd();
    UniqueFd released = input.release();
    EXPECT_EQ(released.get(), fd);
    EXPECT_EQ(input.fd(), -1);
    char buffer[4];
    EXPECT_EQ(::pread(released.get(), buffer, sizeof buffer, 0), 4);
}

// Standard input is the process's own: the object leaves it open when it goes.
TEST(InputFile, StandardInputStaysOpen) {
    { InputFile input = InputFile::standardInput(); EXPECT_EQ(input.fd(), 0); }
    EXPECT_NE(::fcntl(0, F_GETFD), -1);
}

} // namespace
} // namespace qts
