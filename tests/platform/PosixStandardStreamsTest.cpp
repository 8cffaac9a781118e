/*
 * Checks how the standard streams tell a console from a redirection and how bytes pass through
 * them, using real pipes and pseudo-terminals. The terminal case runs in a child process, because
 * it changes the session and the controlling terminal, and returns its findings as text. The pipe
 * cases run on one thread: they write first, close the writing end so that the reader can meet the
 * end of input, then read back.
 */
#include "platform/PosixStandardStreams.h"

#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

namespace qts {
namespace {

// Owns both ends and closes them on scope exit. A test that closes an end early must set it to -1,
// or the destructor would close that number again.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read = fds[0];
        write = fds[1];
    }
    ~Pipe() {
        if (read >= 0) ::close(read);
        if (write >= 0) ::close(write);
    }
};

// Only the controlling terminal is the console: a pipe and any other terminal are
// redirected streams.
TEST(PosixStandardStreams, EverythingButTheControllingTerminalIsRedirected) {
    const std::string result = test::runInChild([] {
        test::ChildReport report;
        Pipe pipe;
        PosixStandardStreams piped(pipe.read, pipe.write);
        report.expectTrue(piped.inputRedirected() && piped.outputRedirected(), "a pipe");
        int master, slave, otherMaster, otherSlave;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 ||
            ::openpty(&otherMaster, &otherSlave, nullptr, nullptr, nullptr) != 0)
            return std::string("openpty");
        ::setsid();
        // Only a session leader without a controlling terminal may acquire one, so setsid has to
        // come first.
        if (::ioctl(slave, TIOCSCTTY, 0) != 0) return std::string("TIOCSCTTY");
        PosixStandardStreams console(slave, slave);
        report.expectTrue(!console.inputRedirected() && !console.outputRedirected(),
                          "the controlling terminal");
        PosixStandardStreams other(otherSlave, otherSlave);
        report.expectTrue(other.inputRedirected() && other.outputRedirected(),
                          "a terminal that is not the controlling one");
        PosixStandardStreams mixed(otherSlave, slave);
        report.expectTrue(mixed.inputRedirected() && !mixed.outputRedirected(), "one of each");
        return report.text();
    });
    // Empty means that every expectation held; a setup failure returns the name of the failing
    // call instead.
    EXPECT_EQ(result, "");
}

// Each line is judged on its own, its line end kept.
TEST(PosixStandardStreams, RedirectedLinesOfUtf8ComeAsCp866) {
    Pipe pipe;
    // The first line is valid UTF-8, so D0 B0 becomes A0. The second is a lone A0, invalid as
    // UTF-8, and stays as it is. The last has no line end and still converts, D0 B1 to A1.
    const std::string input = "\xD0\xB0\r\n\xA0\n\xD0\xB1";
    ASSERT_EQ(::write(pipe.write, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(pipe.write);
    pipe.write = -1;
    PosixStandardStreams streams(pipe.read, pipe.read);
    std::string got;
    for (int byte; (byte = streams.readInputByte()) >= 0;) got += static_cast<char>(byte);
    EXPECT_EQ(got, "\xA0\r\n\xA0\n\xA1");
    EXPECT_EQ(streams.readInputByte(), -1);
}

TEST(PosixStandardStreams, EveryByteValueGoesThroughThenTheEnd) {
    Pipe pipe;
    std::vector<std::uint8_t> all(256);
    for (int b = 0; b < 256; ++b) all[b] = static_cast<std::uint8_t>(b);
    PosixStandardStreams streams(pipe.read, pipe.write);
    streams.writeOutput(all);
    ::close(pipe.write);
    pipe.write = -1;
    // Bytes 0 to 10 form a line of plain ASCII, the same in both encodings. The rest, from 11 on,
    // is not valid UTF-8 because of stray bytes such as 80, so it passes unchanged.
    for (int b = 0; b < 256; ++b) ASSERT_EQ(streams.readInputByte(), b);
    EXPECT_EQ(streams.readInputByte(), -1);
    EXPECT_EQ(streams.readInputByte(), -1);
}

TEST(PosixStandardStreams, WriteToAPipeNobodyReadsIsIgnored) {
    Pipe pipe;
    ::close(pipe.read);
    pipe.read = -1;
    PosixStandardStreams streams(0, pipe.write);
    const std::uint8_t text[] = {'o', 'k'};
    streams.writeOutput(text); // SIGPIPE would end the test program here
    streams.writeOutput(text);
    // A SIGPIPE that was merely blocked during the write would still be pending here.
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

} // namespace
} // namespace qts
