// The status line's bytes: in place on a terminal, erased once, and nothing at all into a
// pipe, so a log never holds a status line.
#include "platform/TerminalStatusLine.h"

#include "cli/StreamSpawn.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace qts {
namespace {

TEST(TerminalStatusLine, ATerminalShowsTheLineInPlaceAndLosesItOnce) {
    const test::PseudoTerminal terminal;
    {
        TerminalStatusLine line(terminal.slave.get());
        EXPECT_TRUE(line.enabled());
        EXPECT_EQ(line.erasure(), "\r\x1b[K");
        line.show("12 MiB");
        line.show("13 MiB");
        line.erase();
        line.erase();
    }
    const std::string expected = "\r12 MiB\x1b[K\r13 MiB\x1b[K\r\x1b[K";
    // The pty hands the bytes over to its master side a moment after they are written.
    std::string shown;
    while (shown.size() < expected.size()) {
        pollfd ready{terminal.master.get(), POLLIN, 0};
        if (::poll(&ready, 1, 10000) != 1) break;
        shown += terminal.readAvailable();
    }
    EXPECT_EQ(shown, expected);
}

TEST(TerminalStatusLine, APipeGetsNothing) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    const UniqueFd reader(ends[0]), writer(ends[1]);
    TerminalStatusLine line(writer.get());
    EXPECT_FALSE(line.enabled());
    EXPECT_EQ(line.erasure(), "");
    line.show("12 MiB");
    line.erase();
    char byte;
    EXPECT_EQ(::read(reader.get(), &byte, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
}

} // namespace
} // namespace qts
