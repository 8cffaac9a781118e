#include "platform/KeyReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <poll.h>
#include <thread>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace qts {
namespace {

using namespace std::chrono_literals;

// A pipe standing in for the terminal: the test types into one end, the reader reads the
// other. Ends are closed by the fixture, the typing end first when `hangUp` asks.
class KeyReaderThreads : public testing::Test {
protected:
    KeyReaderThreads() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        terminal_ = fds[0];
        typing_ = fds[1];
        reader_.emplace(terminal_, [this] { ++bells_; });
    }

    ~KeyReaderThreads() override {
        reader_.reset();
        hangUp();
        ::close(terminal_);
    }

    void type(const std::string& bytes) {
        ASSERT_EQ(::write(typing_, bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }

    void hangUp() {
        if (typing_ >= 0) ::close(typing_);
        typing_ = -1;
    }

    KeyReader& keyboard() { return *reader_; }

    // The next stroke of the buffer, waiting for it; struck keys are collected meanwhile, as
    // the main flow does.
    std::optional<KeyStroke> nextKey() {
        while (keyboard().waitForActivity()) {
            keyboard().hook().exchangeAnyStruck();
            if (auto key = keyboard().takeKey()) return key;
        }
        return std::nullopt;
    }

    std::atomic<int> bells_{0};

private:
    int terminal_ = -1;
    int typing_ = -1;
    std::optional<KeyReader> reader_;
};

constexpr KeyStroke f1{0x00, 0x3B};
constexpr KeyStroke f7{0x00, 0x41};
constexpr KeyStroke lowerX{'x', 0x2D};

TEST_F(KeyReaderThreads, EnabledF1IsStruckAndNeverBuffered) {
    keyboard().hook().enable(1);
    type("\eOP");
    ASSERT_TRUE(keyboard().waitForActivity());
    EXPECT_TRUE(keyboard().hook().exchangeAnyStruck());
    EXPECT_TRUE(keyboard().hook().clearStruck(1));
    // A key typed after F1 is the first one in the buffer.
    type("x");
    EXPECT_EQ(nextKey(), lowerX);
    EXPECT_EQ(keyboard().takeKey(), std::nullopt);
}

TEST_F(KeyReaderThreads, EnabledKeysAreTakenWithAnyModifier) {
    for (int key = 1; key <= 6; ++key) keyboard().hook().enable(key);
    type("\e[1;5P\e[26~\e[1;3R\e\e[[D\e[15;2~\e[17;6~x");
    EXPECT_EQ(nextKey(), lowerX);
    for (int key = 1; key <= 6; ++key) {
        EXPECT_TRUE(keyboard().hook().clearStruck(key)) << "F" << key;
    }
}

TEST_F(KeyReaderThreads, F7IsBuffered) {
    keyboard().hook().enable(1);
    type("\e[18~");
    EXPECT_EQ(nextKey(), f7);
    EXPECT_FALSE(keyboard().hook().anyStruck());
}

TEST_F(KeyReaderThreads, F1NotEnabledIsBuffered) {
    keyboard().hook().enable(2);
    type("\eOP");
    EXPECT_EQ(nextKey(), f1);
    EXPECT_FALSE(keyboard().hook().anyStruck());
}

TEST_F(KeyReaderThreads, AKeyThePcHasNoStrokeForIsDropped) {
    type("\e[49;5ux");
    EXPECT_EQ(nextKey(), lowerX);
    EXPECT_EQ(bells_.load(), 0);
}

TEST_F(KeyReaderThreads, LoneEscArrivesAfterTheQuiet) {
    type("\e");
    EXPECT_EQ(nextKey(), (KeyStroke{0x1B, 0x01}));
}

TEST_F(KeyReaderThreads, WaitWakesForAStroke) {
    auto waiting = std::async(std::launch::async, [this] { return keyboard().waitForActivity(); });
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    type("x");
    EXPECT_TRUE(waiting.get());
    EXPECT_EQ(keyboard().takeKey(), lowerX);
}

TEST_F(KeyReaderThreads, WaitWakesForAStruckKey) {
    keyboard().hook().enable(3);
    auto waiting = std::async(std::launch::async, [this] { return keyboard().waitForActivity(); });
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    type("\eOR");
    EXPECT_TRUE(waiting.get());
    EXPECT_TRUE(keyboard().hook().clearStruck(3));
    EXPECT_EQ(keyboard().takeKey(), std::nullopt);
}

TEST_F(KeyReaderThreads, EndOfFileEndsTheWaitOnceTheBufferIsEmpty) {
    type("x\e");
    hangUp();
    EXPECT_EQ(nextKey(), lowerX);
    // The ESC held at the end is not lost.
    EXPECT_EQ(nextKey(), (KeyStroke{0x1B, 0x01}));
    EXPECT_FALSE(keyboard().waitForActivity());
    EXPECT_FALSE(keyboard().waitForActivity());
}

TEST_F(KeyReaderThreads, EndOfFileWakesAWaiter) {
    auto waiting = std::async(std::launch::async, [this] { return keyboard().waitForActivity(); });
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    hangUp();
    EXPECT_FALSE(waiting.get());
}

TEST_F(KeyReaderThreads, FlushEmptiesTheBuffer) {
    type("abc");
    ASSERT_TRUE(keyboard().waitForActivity());
    keyboard().flushKeys();
    EXPECT_EQ(keyboard().takeKey(), std::nullopt);
    type("x");
    EXPECT_EQ(nextKey(), lowerX);
}

TEST_F(KeyReaderThreads, ARefusedCharacterRingsTheBell) {
    type("\u20AC\u0416");
    EXPECT_EQ(nextKey(), (KeyStroke{0x86, 0x00}));
    EXPECT_EQ(bells_.load(), 1);
}

// Keys that nobody reads (typed at the menu) fill the buffer and no more: the rest are
// dropped with the bell, and a function key behind them still comes.
TEST_F(KeyReaderThreads, WhileAFunctionKeyIsAwaitedTheBufferHoldsItsCapacityAndDropsTheRest) {
    keyboard().hook().enable(1);
    for (int i = 0; i < 8; ++i) type(std::string(256, 'x'));
    type("\x1bOP"); // F1 after them: once it is struck, every x has been taken or dropped
    ASSERT_TRUE(keyboard().waitForStrike());
    std::size_t buffered = 0;
    while (keyboard().takeKey()) ++buffered;
    // A read is taken whole: at most one read's worth past the capacity.
    EXPECT_GE(buffered, KeyReader::bufferCapacity);
    EXPECT_LT(buffered, KeyReader::bufferCapacity + 256);
    EXPECT_GE(bells_.load(), 1);
    type("y"); // room again
    EXPECT_EQ(nextKey(), (KeyStroke{'y', 0x15}));
}

// While the main flow takes keys, a full buffer leaves the rest in the terminal: a burst
// many times the buffer arrives whole, in order, without a bell.
TEST_F(KeyReaderThreads, WhileKeysAreTakenAFullBufferStopsTheReadingAndLosesNothing) {
    std::string burst;
    for (int i = 0; i < 4000; ++i) burst += static_cast<char>('a' + i % 26);
    type(burst + "\r");
    std::string taken;
    for (;;) {
        const std::optional<KeyStroke> key = nextKey();
        ASSERT_TRUE(key.has_value());
        if (key->charCode == '\r') break;
        taken += static_cast<char>(key->charCode);
    }
    EXPECT_EQ(taken, burst);
    EXPECT_EQ(bells_.load(), 0);
}

// What the program never took goes back as the terminal sent it; keys the hook took and
// sequences that are no key do not.
TEST_F(KeyReaderThreads, TheKeysLeftInTheBufferAreHandedOverAsTheirBytes) {
    keyboard().hook().enable(1);
    type("ab\x1b[Dc\x1b[99~\u0416\x1bOP");
    ASSERT_TRUE(keyboard().waitForStrike()); // F1 came last: everything before is buffered
    EXPECT_EQ(keyboard().takeKey(), (KeyStroke{'a', 0x1E}));
    const std::vector<std::uint8_t> left = keyboard().stopAndTakeTypedAhead();
    EXPECT_EQ(std::string(left.begin(), left.end()), "b\x1b[Dc\u0416");
    EXPECT_EQ(keyboard().takeKey(), std::nullopt);
    keyboard().hook().exchangeAnyStruck();
    EXPECT_FALSE(keyboard().waitForActivity()); // no key comes any more
}

// A string of any length is passed over across many reads, and the keys after it keep
// their own bytes.
TEST_F(KeyReaderThreads, AStringLongerThanManyReadsIsPassedOverAndTheKeysAfterItKeepTheirBytes) {
    keyboard().hook().enable(1);
    type("a\x1b]0;" + std::string(100000, 't') + "\x1b\\yz\x1bOP");
    ASSERT_TRUE(keyboard().waitForStrike());
    EXPECT_EQ(keyboard().takeKey(), (KeyStroke{'a', 0x1E}));
    const std::vector<std::uint8_t> left = keyboard().stopAndTakeTypedAhead();
    EXPECT_EQ(std::string(left.begin(), left.end()), "yz");
}

TEST_F(KeyReaderThreads, CtrlCIsBufferedUntilTheBreakIsEnabledThenStruckWithItsNotice) {
    type("\x03");
    EXPECT_EQ(nextKey(), (KeyStroke{0x03, 0x2E}));
    pollfd notice{keyboard().breakNotice(), POLLIN, 0};
    EXPECT_EQ(::poll(&notice, 1, 0), 0);

    keyboard().hook().enableBreak(true);
    type("\x03");
    ASSERT_TRUE(keyboard().waitForStrike());
    EXPECT_TRUE(keyboard().hook().clearBreakStruck());
    EXPECT_EQ(keyboard().takeKey(), std::nullopt);
    EXPECT_EQ(::poll(&notice, 1, 0), 1);
}

TEST(KeyReaderResizeThreads, AResizeDuringAWaitRepaintsOnTheWaitingThreadAndEndsTheWait) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    EventFd notice;
    std::atomic<int> repaints{0};
    std::atomic<bool> onTheWaitingThread{true};
    std::thread::id waiter;
    std::mutex waiterSet;
    {
        KeyReader reader(fds[0], {}, ResizeWatch{notice.fd(), [&] {
            std::lock_guard lock(waiterSet);
            if (std::this_thread::get_id() != waiter) onTheWaitingThread = false;
            ++repaints;
        }});
        auto waiting = std::async(std::launch::async, [&] {
            {
                std::lock_guard lock(waiterSet);
                waiter = std::this_thread::get_id();
            }
            return reader.waitForActivity();
        });
        EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
        notice.signal();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (repaints.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(repaints.load(), 1);
        EXPECT_TRUE(onTheWaitingThread.load());
        // The wait returns, for the waiter to lay out its screen anew; a resize is no key.
        EXPECT_TRUE(waiting.get());
        EXPECT_EQ(reader.takeKey(), std::nullopt);
        ASSERT_EQ(::write(fds[1], "x", 1), 1);
        EXPECT_TRUE(reader.waitForActivity());
        EXPECT_EQ(reader.takeKey(), lowerX);
    }
    ::close(fds[0]);
    ::close(fds[1]);
}

// The real thing: a pseudo-terminal in raw mode, whose other side goes away.
TEST(KeyReaderPtyThreads, HangupOfTheTerminalEndsTheKeyboard) {
    int master = -1;
    int slave = -1;
    termios raw{};
    cfmakeraw(&raw);
    ASSERT_EQ(::openpty(&master, &slave, nullptr, &raw, nullptr), 0);
    {
        KeyReader reader(slave, {});
        reader.hook().enable(5);
        ASSERT_EQ(::write(master, "\e[[E\e[19~", 9), 9);
        std::optional<KeyStroke> key;
        while (!key && reader.waitForActivity()) {
            reader.hook().exchangeAnyStruck();
            key = reader.takeKey();
        }
        EXPECT_EQ(key, (KeyStroke{0x00, 0x42}));
        EXPECT_TRUE(reader.hook().clearStruck(5));
        ::close(master);
        EXPECT_FALSE(reader.waitForActivity());
    }
    ::close(slave);
}

TEST(KeyReaderPtyThreads, StopsWhileTheTerminalIsSilent) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    { KeyReader reader(slave, {}); }
    ::close(master);
    ::close(slave);
}

// The reader rings for a refused character on its own thread: a bell that throws ends the
// keyboard, and the main flow's wait rethrows the failure instead of the process ending.
TEST(KeyReaderFailure, AFailureOnTheReadersThreadIsRethrownByTheMainFlowsWait) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    {
        KeyReader reader(fds[0], [] { throw std::runtime_error("the bell failed"); });
        const std::string euro = "\xE2\x82\xAC"; // no character of CP866: refused, with the bell
        ASSERT_EQ(::write(fds[1], euro.data(), euro.size()), static_cast<ssize_t>(euro.size()));
        EXPECT_THROW(reader.waitForActivity(), std::runtime_error);
        EXPECT_FALSE(reader.waitForActivity()); // rethrown once; the keyboard is gone
    }
    ::close(fds[1]);
    ::close(fds[0]);
}

} // namespace
} // namespace qts
