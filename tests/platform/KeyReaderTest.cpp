#include "platform/KeyReader.h"

#include "console/KeyEvents.h"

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
// other, on its own thread or, with `HelperThread::none`, on the calling one (where no
// thread can start). Ends are closed by the fixture, the typing end first when `hangUp`
// asks. The pipe holds all a test types, so typing never waits for a reader that reads
// only when the test calls it.
class KeyReaderThreads : public testing::TestWithParam<HelperThread> {
protected:
    KeyReaderThreads() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        terminal_ = fds[0];
        typing_ = fds[1];
        EXPECT_GE(::fcntl(typing_, F_SETPIPE_SZ, 1 << 20), 1 << 20);
        reader_.emplace(terminal_, [this] { ++bells_; }, ResizeWatch{}, CodePage::Utf8, GetParam());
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

TEST_P(KeyReaderThreads, EnabledF1IsStruckAndNeverBuffered) {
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

TEST_P(KeyReaderThreads, EnabledKeysAreTakenWithAnyModifier) {
    for (int key = 1; key <= 6; ++key) keyboard().hook().enable(key);
    type("\e[1;5P\e[26~\e[1;3R\e\e[[D\e[15;2~\e[17;6~x");
    EXPECT_EQ(nextKey(), lowerX);
    for (int key = 1; key <= 6; ++key) {
        EXPECT_TRUE(keyboard().hook().clearStruck(key)) << "F" << key;
    }
}

TEST_P(KeyReaderThreads, F7IsBuffered) {
    keyboard().hook().enable(1);
    type("\e[18~");
    EXPECT_EQ(nextKey(), f7);
    EXPECT_FALSE(keyboard().hook().anyStruck());
}

TEST_P(KeyReaderThreads, F1NotEnabledIsBuffered) {
    keyboard().hook().enable(2);
    type("\eOP");
    EXPECT_EQ(nextKey(), f1);
    EXPECT_FALSE(keyboard().hook().anyStruck());
}

TEST_P(KeyReaderThreads, AKeyThePcHasNoStrokeForIsDropped) {
    type("\e[49;5ux");
    EXPECT_EQ(nextKey(), lowerX);
    EXPECT_EQ(bells_.load(), 0);
}

TEST_P(KeyReaderThreads, LoneEscArrivesAfterTheQuiet) {
    type("\e");
    EXPECT_EQ(nextKey(), (KeyStroke{0x1B, 0x01}));
}

TEST_P(KeyReaderThreads, WaitWakesForAStroke) {
    auto waiting = std::async(std::launch::async, [this] { return keyboard().waitForActivity(); });
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    type("x");
    EXPECT_TRUE(waiting.get());
    EXPECT_EQ(keyboard().takeKey(), lowerX);
}

TEST_P(KeyReaderThreads, WaitWakesForAStruckKey) {
    keyboard().hook().enable(3);
    auto waiting = std::async(std::launch::async, [this] { return keyboard().waitForActivity(); });
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    type("\eOR");
    EXPECT_TRUE(waiting.get());
    EXPECT_TRUE(keyboard().hook().clearStruck(3));
    EXPECT_EQ(keyboard().takeKey(), std::nullopt);
}

TEST_P(KeyReaderThreads, EndOfFileEndsTheWaitOnceTheBufferIsEmpty) {
    type("x\e");
    hangUp();
    EXPECT_EQ(nextKey(), lowerX);
    // The ESC held at the end is not lost.
    EXPECT_EQ(nextKey(), (KeyStroke{0x1B, 0x01}));
    EXPECT_FALSE(keyboard().waitForActivity());
    EXPECT_FALSE(keyboard().waitForActivity());
}

TEST_P(KeyReaderThreads, EndOfFileWakesAWaiter) {
    auto waiting = std::async(std::launch::async, [this] { return keyboard().waitForActivity(); });
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    hangUp();
    EXPECT_FALSE(waiting.get());
}

TEST_P(KeyReaderThreads, FlushEmptiesTheBuffer) {
    type("abc");
    ASSERT_TRUE(keyboard().waitForActivity());
    keyboard().flushKeys();
    EXPECT_EQ(keyboard().takeKey(), std::nullopt);
    type("x");
    EXPECT_EQ(nextKey(), lowerX);
}

TEST_P(KeyReaderThreads, ARefusedCharacterRingsTheBell) {
    type("\u20AC\u0416");
    EXPECT_EQ(nextKey(), (KeyStroke{0x86, 0x00}));
    EXPECT_EQ(bells_.load(), 1);
}

// Keys that nobody reads (typed at the menu) fill the buffer and no more: the rest are
// dropped with the bell, and a function key behind them still comes.
TEST_P(KeyReaderThreads, WhileAFunctionKeyIsAwaitedTheBufferHoldsItsCapacityAndDropsTheRest) {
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
TEST_P(KeyReaderThreads, WhileKeysAreTakenAFullBufferStopsTheReadingAndLosesNothing) {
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
TEST_P(KeyReaderThreads, TheKeysLeftInTheBufferAreHandedOverAsTheirBytes) {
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
TEST_P(KeyReaderThreads, AStringLongerThanManyReadsIsPassedOverAndTheKeysAfterItKeepTheirBytes) {
    keyboard().hook().enable(1);
    type("a\x1b]0;" + std::string(100000, 't') + "\x1b\\yz\x1bOP");
    ASSERT_TRUE(keyboard().waitForStrike());
    EXPECT_EQ(keyboard().takeKey(), (KeyStroke{'a', 0x1E}));
    const std::vector<std::uint8_t> left = keyboard().stopAndTakeTypedAhead();
    EXPECT_EQ(std::string(left.begin(), left.end()), "yz");
}

TEST_P(KeyReaderThreads, CtrlCIsBufferedUntilTheBreakIsEnabledThenStruckWithItsNotice) {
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

class KeyReaderResizeThreads : public testing::TestWithParam<HelperThread> {};

TEST_P(KeyReaderResizeThreads, AResizeDuringAWaitRepaintsOnTheWaitingThreadAndEndsTheWait) {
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
        }}, CodePage::Utf8, GetParam());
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

class KeyReaderPtyThreads : public testing::TestWithParam<HelperThread> {};

// The real thing: a pseudo-terminal in raw mode, whose other side goes away.
TEST_P(KeyReaderPtyThreads, HangupOfTheTerminalEndsTheKeyboard) {
    int master = -1;
    int slave = -1;
    termios raw{};
    cfmakeraw(&raw);
    ASSERT_EQ(::openpty(&master, &slave, nullptr, &raw, nullptr), 0);
    {
        KeyReader reader(slave, {}, ResizeWatch{}, CodePage::Utf8, GetParam());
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

TEST_P(KeyReaderPtyThreads, StopsWhileTheTerminalIsSilent) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    { KeyReader reader(slave, {}, ResizeWatch{}, CodePage::Utf8, GetParam()); }
    ::close(master);
    ::close(slave);
}

class KeyReaderFailure : public testing::TestWithParam<HelperThread> {};

// The reader rings for a refused character on its own thread: a bell that throws ends the
// keyboard, and the main flow's wait rethrows the failure instead of the process ending.
// On the main flow the wait that rang throws, and the keyboard ends all the same.
TEST_P(KeyReaderFailure, AFailureOfTheReadingIsThrownByTheMainFlowsWait) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    {
        KeyReader reader(fds[0], [] { throw std::runtime_error("the bell failed"); }, ResizeWatch{},
                         CodePage::Utf8, GetParam());
        const std::string euro = "\xE2\x82\xAC"; // no character of CP866: refused, with the bell
        ASSERT_EQ(::write(fds[1], euro.data(), euro.size()), static_cast<ssize_t>(euro.size()));
        EXPECT_THROW(reader.waitForActivity(), std::runtime_error);
        EXPECT_FALSE(reader.waitForActivity()); // rethrown once; the keyboard is gone
    }
    ::close(fds[1]);
    ::close(fds[0]);
}

std::string nameOf(const testing::TestParamInfo<HelperThread>& info) {
    return info.param == HelperThread::own ? "OnItsOwnThread" : "OnTheMainFlow";
}

INSTANTIATE_TEST_SUITE_P(Readers, KeyReaderThreads,
                         testing::Values(HelperThread::own, HelperThread::none), nameOf);
INSTANTIATE_TEST_SUITE_P(Readers, KeyReaderResizeThreads,
                         testing::Values(HelperThread::own, HelperThread::none), nameOf);
INSTANTIATE_TEST_SUITE_P(Readers, KeyReaderPtyThreads,
                         testing::Values(HelperThread::own, HelperThread::none), nameOf);
INSTANTIATE_TEST_SUITE_P(Readers, KeyReaderFailure,
                         testing::Values(HelperThread::own, HelperThread::none), nameOf);

// Where the system has room for it, the reader has a thread of its own.
TEST(KeyReaderThread, StartsWhereTheSystemHasRoomForIt) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    {
        const KeyReader threaded(fds[0], {});
        EXPECT_FALSE(threaded.readsOnTheMainFlow());
        const KeyReader without(fds[0], {}, ResizeWatch{}, CodePage::Utf8, HelperThread::none);
        EXPECT_TRUE(without.readsOnTheMainFlow());
    }
    ::close(fds[1]);
    ::close(fds[0]);
}

// Read on the main flow, the terminal is looked at wherever the main flow calls the keyboard,
// not only where it waits: what was typed before a call is there for it.
class KeyReaderOnTheMainFlow : public testing::Test {
protected:
    KeyReaderOnTheMainFlow() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        terminal_ = fds[0];
        typing_ = fds[1];
        reader_.emplace(terminal_, [] {}, ResizeWatch{}, CodePage::Utf8, HelperThread::none);
    }
    ~KeyReaderOnTheMainFlow() override {
        reader_.reset();
        ::close(typing_);
        ::close(terminal_);
    }
    void type(const std::string& bytes) {
        ASSERT_EQ(::write(typing_, bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }
    KeyReader& keyboard() { return *reader_; }

private:
    int terminal_ = -1;
    int typing_ = -1;
    std::optional<KeyReader> reader_;
};

// Between two steps of a run nobody waits for a key: the event check itself takes in a
// function key pressed meanwhile and enters its handler.
TEST_F(KeyReaderOnTheMainFlow, AnEventCheckTakesInAFunctionKeyPressedMeanwhile) {
    KeyEvents events(keyboard().hook());
    events.initKeyEvents();
    int entered = 0;
    events.armKey(2);
    events.bindKey(2, [&entered] { ++entered; });
    events.checkEvents();
    EXPECT_EQ(entered, 0);
    type("\eOQ");
    events.checkEvents();
    EXPECT_EQ(entered, 1);
}

TEST_F(KeyReaderOnTheMainFlow, AnEventCheckTakesInTheBreakAndItsNotice) {
    KeyEvents events(keyboard().hook());
    events.initKeyEvents();
    int breaks = 0;
    events.armBreak([&breaks] { ++breaks; });
    type("");
    events.checkEvents();
    EXPECT_EQ(breaks, 1);
    pollfd notice{keyboard().breakNotice(), POLLIN, 0};
    EXPECT_EQ(::poll(&notice, 1, 0), 1);
}

TEST_F(KeyReaderOnTheMainFlow, TakeKeyFindsWhatWasTypedWithoutAWait) {
    type("x");
    EXPECT_EQ(keyboard().takeKey(), lowerX);
    EXPECT_EQ(keyboard().takeKey(), std::nullopt);
}

// Keys typed before a flush are gone, also those the terminal still held, however many more
// than the buffer holds.
TEST_F(KeyReaderOnTheMainFlow, AFlushEmptiesTheTerminalToo) {
    type(std::string(4 * KeyReader::bufferCapacity, 'a'));
    keyboard().flushKeys();
    EXPECT_EQ(keyboard().takeKey(), std::nullopt);
    type("x");
    EXPECT_EQ(keyboard().takeKey(), lowerX);
}

// The keys typed ahead are all that the program did not take, in the buffer and still in
// the terminal, in the order they came.
TEST_F(KeyReaderOnTheMainFlow, TheKeysStillInTheTerminalAreHandedOverBehindTheBuffered) {
    type("ab");
    EXPECT_EQ(keyboard().takeKey(), (KeyStroke{'a', 0x1E}));
    EXPECT_EQ(keyboard().takeKey(), (KeyStroke{'b', 0x30}));
    type("cd");
    keyboard().hook().enable(1);
    type("\eOP");
    ASSERT_TRUE(keyboard().waitForStrike()); // c and d are buffered now
    type("ef");
    const std::vector<std::uint8_t> left = keyboard().stopAndTakeTypedAhead();
    EXPECT_EQ(std::string(left.begin(), left.end()), "cdef");
}

} // namespace
} // namespace qts
