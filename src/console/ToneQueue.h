#pragma once

#include "console/ToneOutput.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace qts {

// The tone queue and its player thread: tones (timer divisor, count of periods of 1/32
// clock tick) played one after the other in the background through a ToneOutput.
class ToneQueue {
public:
    explicit ToneQueue(ToneOutput& output);
    ~ToneQueue(); // silences and stops the player
    ToneQueue(const ToneQueue&) = delete;
    ToneQueue& operator=(const ToneQueue&) = delete;

    // Waits while 2 or more tones are queued or the sounding tone has 2 or more periods
    // left, then queues the tone and returns at once.
    void play(std::uint16_t divisor, std::uint32_t periods);

    // Silences the sounding tone and empties the queue.
    void silence();

    // No tone sounds and none is queued.
    bool idle() const;

private:
    void playerLoop(std::stop_token stop);

    ToneOutput& output_;
    // The player thread's state, guarded by mutex_.
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    struct Tone {
        std::uint16_t divisor;
        std::uint32_t periods;
    };
    std::deque<Tone> queue_;
    bool sounding_ = false;
    std::chrono::steady_clock::time_point soundingEnds_{};
    std::uint64_t generation_ = 0; // bumped by silence() to cut the sounding tone short
    std::jthread player_;
};

} // namespace qts
