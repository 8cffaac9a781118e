#include "platform/PosixStandardStreams.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <csignal>
#include <vector>

namespace qts {
namespace {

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

TEST(PosixStandardStreams, PipesAreRedirectedATerminalIsNot) {
    Pipe pipe;
    EXPECT_TRUE(PosixStandardStreams(pipe.read, pipe.write).inputRedirected());
    EXPECT_TRUE(PosixStandardStreams(pipe.read, pipe.write).outputRedirected());
    int master, slave;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    PosixStandardStreams terminal(slave, slave);
    EXPECT_FALSE(terminal.inputRedirected());
    EXPECT_FALSE(terminal.outputRedirected());
    ::close(master);
    ::close(slave);
}

TEST(PosixStandardStreams, EveryByteValueGoesThroughThenTheEnd) {
    Pipe pipe;
    std::vector<std::uint8_t> all(256);
    for (int b = 0; b < 256; ++b) all[b] = static_cast<std::uint8_t>(b);
    PosixStandardStreams streams(pipe.read, pipe.write);
    streams.writeOutput(all);
    ::close(pipe.write);
    pipe.write = -1;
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
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

} // namespace
} // namespace qts
