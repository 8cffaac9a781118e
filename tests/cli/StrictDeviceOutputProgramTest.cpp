// --strict through the real program into an -o that is a device or a FIFO, which is written
// as it comes: as on standard output, nothing of an input that does not convert reaches it,
// whether the input is a file (checked first) or a pipe (spooled); the other inputs do.
#include "cli/CliRun.h"
#include "support/FileBytes.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace qts {
namespace {

using test::CliRun;
using test::runCli;
using test::writeFile;

// All a FIFO holds once its writers are gone, read through a descriptor opened before them.
std::string drain(int fd) {
    std::string held;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) held.append(buffer, static_cast<std::size_t>(n));
    return held;
}

const std::string good = "Привет мир\n";
const std::string goodInCp866 = "\x8F\xE0\xA8\xA2\xA5\xE2 \xAC\xA8\xE0\n";
// The em dash CP866 lacks, after a part that converts.
const std::string bad = "Привет — мир\n";

TEST(StrictDeviceOutputProgram, NothingOfAFailedFileReachesAFifo) {
    const test::TemporaryFolder folder;
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const std::string goodName = folder / "good.txt", badName = folder / "bad.txt";
    writeFile(goodName, good);
    writeFile(badName, bad);
    const CliRun run = runCli(
        {.args = {"-f", "UTF-8", "-t", "CP866", "--strict", "-o", fifo, goodName, badName, goodName}, .input = ""});
    EXPECT_EQ(run.status, 80);
    EXPECT_EQ(run.err, "qts-decoder: " + badName + ": line 1, column 8, byte offset 13: U+2014 has no character in CP866\n");
    EXPECT_EQ(drain(reader), goodInCp866 + goodInCp866);
    ::close(reader);
}

TEST(StrictDeviceOutputProgram, NothingOfAFailedPipeReachesAFifo) {
    const test::TemporaryFolder folder;
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const CliRun run = runCli({.args = {"-f", "UTF-8", "-t", "CP866", "--strict", "-o", fifo},
                               .input = bad,
                               .inputFromPipe = true});
    EXPECT_EQ(run.status, 80);
    EXPECT_EQ(run.err,
              "qts-decoder: (standard input): line 1, column 8, byte offset 13: U+2014 has no character in CP866\n");
    EXPECT_EQ(drain(reader), "");
    ::close(reader);
}

TEST(StrictDeviceOutputProgram, AnUnknownPageAfterLongAsciiWritesNothingThere) {
    const test::TemporaryFolder folder;
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // Read as CP1251 and as ISO-8859-5 alike plausibly, after more ASCII than detection holds.
    const std::string ambiguous = std::string(3 << 20, 'a') + "\n\xC0\xC1\xC2\n";
    const CliRun run = runCli({.args = {"-f", "auto", "-t", "UTF-8", "--strict", "-o", fifo},
                               .input = ambiguous,
                               .inputFromPipe = true});
    EXPECT_EQ(run.status, 82);
    EXPECT_EQ(run.err, "qts-decoder: (standard input): cannot tell which code page it is in: CP1251 or ISO-8859-5 "
                       "(give it with -f); nothing written\n");
    EXPECT_EQ(drain(reader), "");
    ::close(reader);
}

} // namespace
} // namespace qts
