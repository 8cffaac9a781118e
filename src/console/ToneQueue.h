#pragma once

#include "console/HelperThread.h"
#include "console/ToneOutput.h"
#include "errors/ThreadFailure.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace qts {

// The tone queue and its player thread: tones (timer divisor, count of periods of 1/32
// clock tick) played one after the other in the background through a ToneOutput. The
// player starts each tone with the output and times its periods itself; it stops the
// output when the queue has run dry. Calls of the output are serialised under the queue's
// lock, so a backend sees one call at a time and never needs a lock of its own.
//
// Without a player thread (none could start) the main flow plays the tones itself: a call
// made while a tone sounds waits until that tone is over, instead of until its last period,
// and then starts its own, so that no tone ever waits in the queue with nobody to start it.
// The tones still sound one after the other, as long as each was asked for, and a single
// call made while nothing sounds still returns at once.
class ToneQueue {
public:
    // One period: 1/32 of a clock tick of 65536 / 1193180 s, about 1.716 ms.
    static constexpr std::chrono::nanoseconds standardPeriod{65536LL * 1'000'000'000LL /
                                                             (32LL * 1193180LL)};

    // `period` is the length of one timer period; tests shorten or stretch it, and play
    // the tones on the main flow with `HelperThread::none`.
    explicit ToneQueue(ToneOutput& output, std::chrono::nanoseconds period = standardPeriod,
                       HelperThread player = HelperThread::own);
    ~ToneQueue(); // silences and stops the player
    ToneQueue(const ToneQueue&) = delete;
    ToneQueue& operator=(const ToneQueue&) = delete;

    // Rethrows a failure of the player (of the output it chained a tone on).
    // Waits while 2 or more tones are queued behind the sounding one or the sounding tone
    // has 2 or more periods left, then queues the tone and returns at once. A tone of 0
    // periods is over as soon as the player takes it: it makes no sound. (On the main flow:
    // waits while a tone sounds, see above.)
    void play(std::uint16_t divisor, std::uint32_t periods);

    // Silences the sounding tone and empties the queue; callers waiting in `play` go on.
    void silence();

    // No tone sounds and none is queued.
    bool idle() const;

private:
    struct Tone {
        std::uint16_t divisor;
        std::uint32_t periods;
    };

    void playOnTheMainFlow(std::unique_lock<std::mutex>& lock, Tone tone);
    void playerLoop(std::stop_token stop) noexcept;
    void playTones(std::stop_token& stop);
    void advance();

    ToneOutput& output_;
    const std::chrono::nanoseconds period_;
    // The player thread's state, guarded by mutex_.
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<Tone> queue_;
    bool sounding_ = false;
    std::chrono::steady_clock::time_point soundingEnds_{};
    std::uint64_t started_ = 0; // tones started so far: tells the player its tone was cut
    ThreadFailure failure_;     // of the player, rethrown by `play`
    SmallStackThread player_;   // not joinable when the main flow plays the tones
};

} // namespace qts
