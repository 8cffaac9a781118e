#include "posix/SmallStackThread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <csignal>

#include <atomic>
#include <cstddef>
#include <system_error>

namespace qts {
namespace {

// The stack of the calling thread, as the system made it.
std::size_t ownStackSize() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
    std::size_t size = 0;
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
    return size;
}

// The size asked for, or (the thread sanitizer's) a little more; never the 8 MiB of a
// std::thread under the usual stack limit.
TEST(SmallStackThread, RunsItsBodyOnAStackOfTheSizeAskedFor) {
    std::atomic<std::size_t> size{0};
    {
        SmallStackThread thread([&size](std::stop_token) { size = ownStackSize(); }, 256 * 1024);
        EXPECT_TRUE(thread.joinable());
    }
    EXPECT_GE(size.load(), 256u * 1024);
    EXPECT_LE(size.load(), 1024u * 1024);
}

// As a std::jthread: the end asks the body to stop, then waits for it.
TEST(SmallStackThread, TheEndAsksTheBodyToStopAndJoinsIt) {
    std::atomic<bool> stopped{false};
    {
        SmallStackThread thread(
            [&stopped](std::stop_token stop) {
                while (!stop.stop_requested()) {
                }
                stopped = true;
            },
            256 * 1024);
    }
    EXPECT_TRUE(stopped.load());
}

// A signal meant for the process never lands on a helper, even one whose creator lets
// every signal through: the handlers run on the main flow, whatever the helper waits in.
TEST(SmallStackThread, RunsWithTheProcessSignalsHeldBackButAFaultOfItsOwn) {
    sigset_t none;
    sigemptyset(&none);
    sigset_t creators;
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &none, &creators), 0);
    sigset_t held;
    sigemptyset(&held);
    {
        SmallStackThread thread(
            [&held](std::stop_token) { pthread_sigmask(SIG_BLOCK, nullptr, &held); }, 256 * 1024);
    }
    pthread_sigmask(SIG_SETMASK, &creators, nullptr);
    for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGALRM, SIGUSR1, SIGWINCH, SIGPIPE,
                       SIGRTMIN, SIGRTMAX})
        EXPECT_EQ(sigismember(&held, signal), 1) << "signal " << signal;
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        EXPECT_EQ(sigismember(&held, fault), 0) << "signal " << fault;
}

// No room for the thread: no address space holds this stack.
constexpr std::size_t impossibleStack = std::size_t{1} << 47;

TEST(SmallStackThread, AThreadThatCannotStartThrowsAsStdThreadDoes) {
    EXPECT_THROW(SmallStackThread([](std::stop_token) {}, impossibleStack), std::system_error);
}

} // namespace
} // namespace qts
