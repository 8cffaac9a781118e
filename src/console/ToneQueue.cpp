#include "console/ToneQueue.h"

namespace qts {

using Clock = std::chrono::steady_clock;

ToneQueue::ToneQueue(ToneOutput& output, std::chrono::nanoseconds period, HelperThread player)
    : output_(output), period_(period),
      player_(startHelperThread(player, [this](std::stop_token stop) { playerLoop(std::move(stop)); })) {}

ToneQueue::~ToneQueue() {
    silence();
    player_.request_stop();
    if (player_.joinable()) player_.join();
}

void ToneQueue::play(std::uint16_t divisor, std::uint32_t periods) {
    std::unique_lock lock(mutex_);
    if (!player_.joinable()) return playOnTheMainFlow(lock, Tone{divisor, periods});
    for (;;) {
        failure_.rethrowIfAny();
        if (queue_.size() >= 2) {
            changed_.wait(lock);
            continue;
        }
        // The periods left are counted as the timer counts them down: whole periods once
        // begun, so 2 or more are left until the last period has begun.
        if (sounding_) {
            const auto lastPeriod = soundingEnds_ - period_;
            if (Clock::now() < lastPeriod) {
                changed_.wait_until(lock, lastPeriod);
                continue;
            }
        }
        break;
    }
    queue_.push_back(Tone{divisor, periods});
    if (!sounding_) advance();
}

void ToneQueue::silence() {
    std::lock_guard lock(mutex_);
    queue_.clear();
    if (sounding_) {
        output_.stop();
        sounding_ = false;
    }
    changed_.notify_all();
}

bool ToneQueue::idle() const {
    std::lock_guard lock(mutex_);
    // On the main flow nobody marks the end of a tone: its time tells.
    const bool over = !player_.joinable() && Clock::now() >= soundingEnds_;
    return (!sounding_ || over) && queue_.empty();
}

// The tone sounding now is over when its time is; the output ends it by itself then (it
// lasts as long as it was started for), so the next one follows it with no stop between.
void ToneQueue::playOnTheMainFlow(std::unique_lock<std::mutex>& lock, Tone tone) {
    changed_.wait_until(lock, soundingEnds_, [this] { return !sounding_; });
    // Over as soon as it is taken: no sound, and nothing done to the output.
    if (tone.periods == 0) return;
    queue_.push_back(tone);
    advance();
}

// With the lock held, when nothing sounds or the sounding tone's time is over: the next tone
// of the queue sounds, or the output is switched off.
void ToneQueue::advance() {
    while (!queue_.empty() && queue_.front().periods == 0) queue_.pop_front();
    if (queue_.empty()) {
        if (sounding_) output_.stop();
        sounding_ = false;
    } else {
        const Tone tone = queue_.front();
        queue_.pop_front();
        const auto length = period_ * tone.periods;
        output_.start(tone.divisor, std::chrono::duration_cast<std::chrono::microseconds>(length));
        sounding_ = true;
        soundingEnds_ = Clock::now() + length;
        ++started_;
    }
    changed_.notify_all();
}

// Times the sounding tone and moves on to the next when its periods are over. Sleeps on the
// condition the whole time: a silence, a new tone and the stop request all wake it.
// A failure ends the player: the tones are dropped, and a caller waiting in `play` wakes
// and rethrows it.
void ToneQueue::playerLoop(std::stop_token stop) noexcept {
    try {
        playTones(stop);
    } catch (...) {
        failure_.hand(std::current_exception());
        std::lock_guard lock(mutex_);
        queue_.clear();
        sounding_ = false;
        changed_.notify_all();
    }
}

void ToneQueue::playTones(std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!changed_.wait(lock, stop, [this] { return sounding_; })) break;
        const std::uint64_t tone = started_;
        const auto ends = soundingEnds_;
        const bool cut = changed_.wait_until(lock, stop, ends, [this, tone] {
            return !sounding_ || started_ != tone;
        });
        if (stop.stop_requested()) break;
        if (!cut) advance();
    }
    if (sounding_) output_.stop();
    sounding_ = false;
}

} // namespace qts
