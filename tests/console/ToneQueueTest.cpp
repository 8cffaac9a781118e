#include "console/ToneQueue.h"

#include "errors/RunTimeError.h"
#include "support/RecordingToneOutput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace qts {
namespace {

using namespace std::chrono_literals;
using test::RecordingToneOutput;
using Calls = std::vector<RecordingToneOutput::Call>;

constexpr auto started = RecordingToneOutput::started;
constexpr auto stopped = RecordingToneOutput::stopped;

// With periods of an hour a sounding tone never ends during a test; periods of 50 ms leave
// the test ample time to queue tones behind a sounding one and still play through quickly.
constexpr std::chrono::microseconds endless = 1h;
constexpr std::chrono::microseconds brief = 50ms;

// A call of `play` on a thread of its own, to see whether it waits.
class PlayInBackground {
public:
    PlayInBackground(ToneQueue& tones, std::uint16_t divisor, std::uint32_t periods)
        : thread_([this, &tones, divisor, periods] {
              tones.play(divisor, periods);
              returned_ = true;
          }) {}

    // Gives the call time to return if it were not going to wait.
    bool returnedSoon() {
        std::this_thread::sleep_for(50ms);
        return returned_;
    }
    bool finish() {
        thread_.join();
        return returned_;
    }

private:
    std::atomic<bool> returned_{false};
    std::jthread thread_;
};

TEST(ToneQueueThreads, ASingleToneWhileNothingSoundsStartsAtOnce) {
    RecordingToneOutput output;
    ToneQueue tones(output, endless);
    tones.play(1193, 33);
    EXPECT_EQ(output.calls(), (Calls{started(1193, 33 * endless)}));
    EXPECT_FALSE(tones.idle());
}

TEST(ToneQueueThreads, ACallWaitsWhileTheSoundingToneHasTwoOrMorePeriodsLeft) {
    RecordingToneOutput output;
    ToneQueue tones(output, endless);
    tones.play(100, 2);
    PlayInBackground second(tones, 200, 5);
    EXPECT_FALSE(second.returnedSoon());
    tones.silence();
    EXPECT_TRUE(second.finish());
    EXPECT_EQ(output.calls(), (Calls{started(100, 2 * endless), stopped(), started(200, 5 * endless)}));
}

TEST(ToneQueueThreads, ACallWaitsWhileTwoTonesAreQueuedBehindTheSoundingOne) {
    RecordingToneOutput output;
    ToneQueue tones(output, endless);
    tones.play(1, 1); // one period: fewer than two left, so callers need not wait for it
    tones.play(2, 1);
    tones.play(3, 1);
    PlayInBackground fourth(tones, 4, 1);
    EXPECT_FALSE(fourth.returnedSoon());
    tones.silence();
    EXPECT_TRUE(fourth.finish());
    EXPECT_EQ(output.calls(), (Calls{started(1, endless), stopped(), started(4, endless)}));
}

TEST(ToneQueueThreads, TonesPlayInTurnAndTheOutputStopsWhenTheQueueRunsDry) {
    RecordingToneOutput output;
    ToneQueue tones(output, brief);
    tones.play(1, 1); // fewer than two periods: the next two calls queue behind it at once
    tones.play(2, 3);
    tones.play(3, 0); // over as soon as it is taken
    tones.play(4, 1); // waits for room in the queue
    ASSERT_TRUE(output.waitForCalls(4));
    EXPECT_EQ(output.calls(), (Calls{started(1, brief), started(2, 3 * brief), started(4, brief),
                                     stopped()}));
    EXPECT_TRUE(tones.idle());
}

TEST(ToneQueueThreads, AToneOf0PeriodsMakesNoSound) {
    RecordingToneOutput output;
    ToneQueue tones(output, endless);
    tones.play(1, 0);
    EXPECT_TRUE(tones.idle());
    EXPECT_TRUE(output.calls().empty());
}

TEST(ToneQueueThreads, SilenceEmptiesTheQueue) {
    RecordingToneOutput output;
    ToneQueue tones(output, endless);
    tones.play(1, 1);
    tones.play(2, 1);
    tones.play(3, 1);
    tones.silence();
    EXPECT_TRUE(tones.idle());
    tones.play(4, 1);
    EXPECT_EQ(output.calls(), (Calls{started(1, endless), stopped(), started(4, endless)}));
}

TEST(ToneQueueThreads, SilenceWithNothingSoundingDoesNothing) {
    RecordingToneOutput output;
    ToneQueue tones(output, endless);
    tones.silence();
    EXPECT_TRUE(output.calls().empty());
}

TEST(ToneQueueThreads, TheEndSilencesTheSoundingTone) {
    RecordingToneOutput output;
    {
        ToneQueue tones(output, endless);
        tones.play(5, 10);
    }
    EXPECT_EQ(output.calls(), (Calls{started(5, 10 * endless), stopped()}));
}

// An output that fails on its second start: the player chains the second tone, so the
// failure happens on the player's thread.
class FailingSecondStart final : public ToneOutput {
public:
    void start(std::uint16_t, std::chrono::microseconds) override {
        if (++starts_ == 2) throw RunTimeError(57);
    }
    void stop() override {}

private:
    std::atomic<int> starts_{0};
};

TEST(ToneQueueThreads, AFailureOfThePlayerIsRethrownOnTheMainFlow) {
    FailingSecondStart output;
    ToneQueue tones(output, brief);
    tones.play(100, 1);
    tones.play(200, 1);
    // The player chains the second tone within a period; the next call on the main flow
    // after that rethrows its failure.
    int number = 0;
    for (int attempt = 0; attempt < 200 && number == 0; ++attempt) {
        try {
            tones.play(300, 0);
            std::this_thread::sleep_for(10ms);
        } catch (const RunTimeError& error) {
            number = error.number();
        }
    }
    EXPECT_EQ(number, 57);
}

} // namespace
} // namespace qts
