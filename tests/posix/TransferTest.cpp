// The transfers every face moves its bytes with: where they read and write, how they end at
// the break, and that the cause of a failure is the failed request's own.
#include "posix/Transfer.h"

#include "posix/EventFd.h"
#include "posix/SignalsHeld.h"
#include "posix/UniqueFd.h"
#include "support/ChildProcess.h"
#include "support/TemporaryFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

namespace qts {
namespace {

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

Pipe makePipe(int writeFlags) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return {};
    Pipe pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
    ::fcntl(pipe.write.get(), F_SETFL, ::fcntl(pipe.write.get(), F_GETFL) | writeFlags);
    return pipe;
}

// Positioned transfers read and write at their offset and leave the descriptor's own
// offset where it was; a read past the end stops short without a failure.
TEST(Transfer, APositionedTransferKeepsToItsOffset) {
    test::TemporaryFolder folder;
    const std::string name = folder / "file";
    UniqueFd fd(::open(name.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd.valid());
    ASSERT_TRUE(writeAll(fd.get(), bytesOf("0123456789"), 0).complete(10));
    ASSERT_TRUE(writeAll(fd.get(), bytesOf("ab"), 4).complete(2));
    EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 0);
    std::vector<std::uint8_t> buffer(8, 0xEE);
    const Transfer got = readAll(fd.get(), buffer, 3);
    EXPECT_EQ(got.done, 7u);
    EXPECT_EQ(got.error, 0);
    EXPECT_FALSE(got.broken);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 7), "3ab6789");
    EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 0);
}

// A device that takes nothing (a pipe nobody reads, left non-blocking): the write waits
// for it, and the break notice ends the wait with what had moved.
TEST(Transfer, AWriteWaitingForADeviceEndsAtTheBreak) {
    const Pipe pipe = makePipe(O_NONBLOCK);
    ASSERT_TRUE(pipe.write.valid());
    EventFd breakNotice;
    breakNotice.signal();
    const std::vector<std::uint8_t> block(4 * 1024 * 1024, 'x'); // far more than a pipe holds
    const Transfer put = writeAll(pipe.write.get(), block, std::nullopt, breakNotice.fd());
    EXPECT_TRUE(put.broken);
    EXPECT_EQ(put.error, 0);
    EXPECT_GT(put.done, 0u);
    EXPECT_LT(put.done, block.size());
}

// A pipe whose reader has gone: the write fails with EPIPE while the write signals are
// held, the SIGPIPE it raised is dropped, and the thread's mask comes back as it was.
TEST(Transfer, AWriteToAPipeWithoutReaderFailsWithItsOwnCause) {
    const std::string result = test::runInChild([] {
        test::ChildReport report;
        Pipe pipe = makePipe(0);
        pipe.read.reset();
        Transfer put;
        {
            const SignalsHeld held(writeSignals());
            put = writeAll(pipe.write.get(), bytesOf("lost"), std::nullopt);
            held.discardRaisedBy(put.error);
            sigset_t pending;
            ::sigpending(&pending);
            report.expectTrue(!sigismember(&pending, SIGPIPE), "no SIGPIPE left pending");
            // Nothing is pending now: looking for it must not change errno either.
            errno = EINVAL;
            held.discardRaisedBy(put.error);
            report.expectEqual(errno, EINVAL, "errno past the look for the signal");
        }
        report.expectEqual(put.error, EPIPE, "the write's cause");
        report.expectEqual(put.done, 0u, "moved");
        sigset_t mask;
        ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        report.expectTrue(!sigismember(&mask, SIGPIPE), "SIGPIPE let through again");
        return report.text();
    });
    EXPECT_EQ(result, "");
}

// A signal the thread held before the guard is the thread's to take: it stays pending.
TEST(Transfer, ASignalHeldBeforeTheGuardStaysPending) {
    const std::string result = test::runInChild([] {
        test::ChildReport report;
        sigset_t pipeOnly;
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipeOnly, nullptr);
        Pipe pipe = makePipe(0);
        pipe.read.reset();
        {
            const SignalsHeld held(writeSignals());
            const Transfer put = writeAll(pipe.write.get(), bytesOf("lost"), std::nullopt);
            held.discardRaisedBy(put.error);
        }
        sigset_t pending;
        ::sigpending(&pending);
        report.expectTrue(sigismember(&pending, SIGPIPE), "SIGPIPE still pending");
        return report.text();
    });
    EXPECT_EQ(result, "");
}

} // namespace
} // namespace qts
