#include "platform/AlsaToneOutput.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>
#include <string>
#include <thread>

namespace qts {
namespace {

using namespace std::chrono_literals;

// No call waits for the sound, and the writer thread leaves in order whatever it is doing.
// ALSA's "null" device takes the samples everywhere; the real one only where it opens.
class AlsaToneOutputThreads : public ::testing::TestWithParam<const char*> {};

TEST_P(AlsaToneOutputThreads, StartsAndStopsWithoutWaiting) {
    auto tone = AlsaToneOutput::open(GetParam());
    if (!tone) GTEST_SKIP() << "the sound device " << GetParam() << " does not open here";
    const auto before = std::chrono::steady_clock::now();
    tone->start(1193, 56600us);
    tone->start(2386, 56600us);
    tone->stop();
    tone->start(1193, 5s);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 50ms);
    std::this_thread::sleep_for(20ms);
    tone.reset(); // mid-tone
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

} // namespace
} // namespace qts
