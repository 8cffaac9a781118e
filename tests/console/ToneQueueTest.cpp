#include "console/ToneQueue.h"

#include "errors/RunTimeError.h"
#include "support/RecordingToneOutput.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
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
              {
                  std::lock_guard lock(mutex_);
                  tid_ = ::gettid();
              }
              known_.notify_all();
              tones.play(divisor, periods);
              returned_ = true;
          }) {}

    // Whether the call went to sleep inside `play` rather than return: its thread is seen
    // asleep before the call returns. (The test's own thread holds no lock of the queue, so
    // a call that does not wait returns without sleeping.)
    bool sleepsInPlay() {
        pid_t tid;
        {
            std::unique_lock lock(mutex_);
            known_.wait(lock, [this] { return tid_ != 0; });
            tid = tid_;
        }
        const std::string stat = "/proc/self/task/" + std::to_string(tid) + "/stat";
        while (!returned_) {
            std::ifstream file(stat);
            std::string line;
            std::getline(file, line);
            // The state follows the command name, which ends with the last ')'.
            const auto end = line.rfind(')');
            if (end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S')
                return !returned_;
            std::this_thread::yield();
        }
        return false;
    }
    bool finish() {
        thread_.join();
        return returned_;
    }

private:
    std::mutex mutex_;
    std::condition_variable known_;
    pid_t tid_ = 0;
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
    EXPECT_TRUE(second.sleepsInPlay());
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
    EXPECT_TRUE(fourth.sleepsInPlay());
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
    tones.play(300, 1);
    // Two tones wait behind the sounding one, so this call waits: the player chains the
    // second tone, fails and drops the queue, and the waiting call wakes and rethrows.
    int number = 0;
    try {
        tones.play(400, 1);
    } catch (const RunTimeError& error) {
        number = error.number();
    }
    EXPECT_EQ(number, 57);
}

// Without a player thread the main flow plays the tones: nobody else could start a queued one.

TEST(ToneQueueOnTheMainFlow, ASingleToneWhileNothingSoundsStartsAtOnce) {
    RecordingToneOutput output;
    ToneQueue tones(output, endless, HelperThread::none);
    tones.play(1193, 33);
    EXPECT_EQ(output.calls(), (Calls{started(1193, 33 * endless)}));
    EXPECT_FALSE(tones.idle());
}

// With one period left the threaded queue takes the next tone at once; on the main flow the
// call waits for the end, and a silence ends the wait as it ends the tone.
TEST(ToneQueueOnTheMainFlow, ACallWaitsUntilTheSoundingToneIsOverThenStartsItsOwn) {
    RecordingToneOutput output;
    ToneQueue tones(output, endless, HelperThread::none);
    tones.play(100, 1);
    PlayInBackground second(tones, 200, 5);
    EXPECT_TRUE(second.sleepsInPlay());
    tones.silence();
    EXPECT_TRUE(second.finish());
    EXPECT_EQ(output.calls(), (Calls{started(100, endless), stopped(), started(200, 5 * endless)}));
}

// Each tone follows the one before with no stop between, as the player chains them; the
// output ends the last one by itself, and the end of the queue stops it as well.
TEST(ToneQueueOnTheMainFlow, TonesPlayInTurnWithoutAStopBetween) {
    RecordingToneOutput output;
    {
        ToneQueue tones(output, brief, HelperThread::none);
        tones.play(1, 1);
        tones.play(2, 3);
        tones.play(3, 0); // no sound
        tones.play(4, 1);
        EXPECT_EQ(output.calls(), (Calls{started(1, brief), started(2, 3 * brief), started(4, brief)}));
    }
    EXPECT_EQ(output.calls(), (Calls{started(1, brief), started(2, 3 * brief), started(4, brief),
                                     stopped()}));
}

TEST(ToneQueueOnTheMainFlow, AToneOf0PeriodsMakesNoSound) {
    RecordingToneOutput output;
    ToneQueue tones(output, endless, HelperThread::none);
    tones.play(1, 0);
    EXPECT_TRUE(tones.idle());
    EXPECT_TRUE(output.calls().empty());
}

TEST(ToneQueueOnTheMainFlow, TheEndSilencesTheSoundingTone) {
    RecordingToneOutput output;
    {
        ToneQueue tones(output, endless, HelperThread::none);
        tones.play(5, 10);
    }
    EXPECT_EQ(output.calls(), (Calls{started(5, 10 * endless), stopped()}));
}

// The output fails on the main flow itself: the call that started the tone throws, and the
// queue takes the next tone as if that one had never sounded.
TEST(ToneQueueOnTheMainFlow, AFailureOfTheOutputIsThrownByTheCallThatStartedTheTone) {
    FailingSecondStart output;
    ToneQueue tones(output, brief, HelperThread::none);
    tones.play(100, 1);
    int number = 0;
    try {
        tones.play(200, 1);
    } catch (const RunTimeError& error) {
        number = error.number();
    }
    EXPECT_EQ(number, 57);
    tones.play(300, 1);
}

} // namespace
} // namespace qts
