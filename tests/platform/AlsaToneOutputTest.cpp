#include "platform/AlsaToneOutput.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>
#include <string>
#include <thread>

namespace qts {
namespace {

using namespace std::chrono_literals;

// The writer thread leaves in order whatever it is doing, on every device that opens.
// ALSA's "null" device takes the samples everywhere; the real one only where it opens.
class AlsaToneOutputThreads : public ::testing::TestWithParam<const char*> {};

TEST_P(AlsaToneOutputThreads, StartsStopsAndEndsMidTone) {
    auto tone = AlsaToneOutput::open(GetParam());
    if (!tone) GTEST_SKIP() << "the sound device " << GetParam() << " does not open here";
    tone->start(1193, 56600us);
    tone->start(2386, 56600us);
    tone->stop();
    tone->start(1193, 5s);
    tone.reset(); // mid-tone
}

// No call waits for the sound: with the device a FIFO that nobody drains, the writer thread
// is stuck in a write once the FIFO is full, and start and stop of hour-long tones still
// return. Only if they did not would the guard drain the FIFO (after 10 s) to end the test.
TEST(AlsaToneOutputCalls, ReturnWhileTheWriterIsStuckInAWrite) {
    const std::string fifo = ::testing::TempDir() + "qts-tone-fifo-" + std::to_string(::getpid());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    auto tone = AlsaToneOutput::open(("file:'" + fifo + "',raw").c_str());
    std::filesystem::remove(fifo);
    if (!tone) {
        ::close(reader);
        GTEST_SKIP() << "ALSA's file device does not open here";
    }
    const int capacity = ::fcntl(reader, F_SETPIPE_SZ, 4096);
    ASSERT_GT(capacity, 0);
    tone->start(1193, 1h);
    // The writer fills the FIFO in chunks of 5 ms (480 bytes), which a pipe takes whole or
    // not at all: once less room is left than a chunk takes, it is stuck.
    for (int queued = 0; queued <= capacity - 480;) {
        ASSERT_EQ(::ioctl(reader, FIONREAD, &queued), 0);
        std::this_thread::yield();
    }

    std::atomic<bool> returned{false};
    std::atomic<bool> guardDrained{false};
    std::jthread guard([&](std::stop_token stop) {
        std::mutex m;
        std::condition_variable_any done;
        std::unique_lock lock(m);
        if (!done.wait_for(lock, stop, 10s, [&] { return returned.load(); })) {
            if (stop.stop_requested()) return;
            guardDrained = true;
            char sink[4096];
            while (!returned) (void)!::read(reader, sink, sizeof sink);
        }
    });
    tone->start(2386, 1h);
    tone->stop();
    tone->start(1193, 1h);
    tone->stop();
    returned = true;
    guard.request_stop();
    guard.join();
    EXPECT_FALSE(guardDrained) << "a call waited for the writer";

    // Drained, the writer comes out of its write and sees the stop.
    std::jthread drain([reader](std::stop_token stop) {
        char sink[4096];
        while (!stop.stop_requested()) {
            pollfd p{reader, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0 && ::read(reader, sink, sizeof sink) == 0) break;
        }
    });
    tone.reset();
    drain.request_stop();
    drain.join();
    ::close(reader);
}

// ALSA's "file" device keeps the samples written to it, in a file of the test's own.
class AlsaSquareWaveThreads : public ::testing::Test {
protected:
    ~AlsaSquareWaveThreads() override {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    std::unique_ptr<AlsaToneOutput> open() {
        return AlsaToneOutput::open(("file:'" + path_ + "',raw").c_str());
    }
    std::vector<std::int16_t> samples() const {
        std::ifstream file(path_, std::ios::binary);
        std::vector<std::int16_t> all;
        std::int16_t sample;
        while (file.read(reinterpret_cast<char*>(&sample), sizeof sample)) all.push_back(sample);
        return all;
    }
    const std::string path_ = ::testing::TempDir() + "qts-tone-" + std::to_string(::getpid());
};

// 1000.15 Hz for 56.6 ms at 48 kHz. The writer keeps only the device's short buffer ahead of
// the sound, so the whole tone is written well before its length and half a second pass.
TEST_F(AlsaSquareWaveThreads, HasTheTimerFrequencyAndTheToneLength) {
    auto tone = open();
    if (!tone) GTEST_SKIP() << "ALSA's file device does not open here";
    tone->start(1193, 56600us);
    std::this_thread::sleep_for(56600us + 500ms);
    tone.reset();

    const auto wave = samples();
    ASSERT_EQ(wave.size(), 56600u * AlsaToneOutput::sampleRate / 1000000);
    int rises = 0;
    for (std::size_t i = 1; i < wave.size(); ++i) rises += wave[i - 1] < 0 && wave[i] > 0;
    EXPECT_EQ(rises, 56); // 56.6 periods, the first starting high
    EXPECT_GT(wave.front(), 0);
}

TEST_F(AlsaSquareWaveThreads, StopCutsTheTone) {
    auto tone = open();
    if (!tone) GTEST_SKIP() << "ALSA's file device does not open here";
    tone->start(1193, 10s);
    std::this_thread::sleep_for(50ms);
    tone->stop();
    std::this_thread::sleep_for(200ms);
    tone.reset();
    EXPECT_LT(samples().size(), AlsaToneOutput::sampleRate * 2); // far less than 10 s
}

INSTANTIATE_TEST_SUITE_P(Devices, AlsaToneOutputThreads, ::testing::Values("null", "default"),
                         [](const auto& info) { return std::string(info.param); });

// The sound card is fed by a thread of its own: where it cannot start, the card is no tone
// (and the next way to make one is taken), even on a device that opens.
TEST(AlsaToneOutputWriter, WithoutItsWriterThreadTheSoundCardIsNoTone) {
    if (!AlsaToneOutput::open("null")) GTEST_SKIP() << "ALSA's null device does not open here";
    EXPECT_EQ(AlsaToneOutput::open("null", HelperThread::none), nullptr);
}

} // namespace
} // namespace qts
