#pragma once

#include "console/KeyboardPoll.h"

#include <atomic>
#include <cstdint>

namespace qts {

// The hook side of the function keys F1 to F6 (key numbers 1 to 6): which keys the hook
// takes, and one-bit "struck" flags that the keyboard side sets at any moment and the
// main flow collects. Presses of one key before the next collection merge into one. Any
// other key number is accepted everywhere and means no key. The break key (Ctrl-C,
// Ctrl-Break) is taken the same way while it is enabled, so that a break reaches the
// program where nobody reads the keyboard buffer.
class KeyHook {
public:
    static constexpr int keyCount = 6;

    // Nothing enabled, nothing struck.
    void reset() noexcept {
        enabled_.store(0);
        struck_.store(0);
        breakEnabled_.store(false);
        breakStruck_.store(false);
        anyStruck_.store(false);
        termination_.store(notDeferring);
    }

    void enable(int key) noexcept { enabled_.fetch_or(bit(key)); }
    bool isEnabled(int key) const noexcept { return (enabled_.load() & bit(key)) != 0; }

    // The keyboard side's call for a decoded press of Fn (any modifiers). Returns true when
    // the hook took the press (the key is enabled): it then never reaches the keyboard
    // buffer.
    bool strike(int key) noexcept {
        if (key < 1 || key > keyCount || !isEnabled(key)) return false;
        struck_.fetch_or(bit(key));
        anyStruck_.store(true);
        return true;
    }

    void enableBreak(bool enabled) noexcept { breakEnabled_.store(enabled); }
    bool breakEnabled() const noexcept { return breakEnabled_.load(); }

    // The keyboard side's call for a press of the break key. Returns true when the hook took
    // it (the break is enabled): it then never reaches the keyboard buffer.
    bool strikeBreak() noexcept {
        if (!breakEnabled()) return false;
        breakStruck_.store(true);
        anyStruck_.store(true);
        return true;
    }

    // Termination signals (SIGTERM, SIGHUP) handed to the main flow, so that it ends in
    // order at its next event check: from deferTerminations() on, the first one is taken and
    // kept; stopDeferringTerminations() ends that, unless one was taken. Only one is ever
    // taken: another is refused, and ends the program at once.
    void deferTerminations() noexcept {
        int expected = notDeferring;
        termination_.compare_exchange_strong(expected, 0);
    }
    void stopDeferringTerminations() noexcept {
        int expected = 0;
        termination_.compare_exchange_strong(expected, notDeferring);
    }
    // The signal handler's call. Returns true when the hook took `signal`; it then sets
    // `anyStruck`, as a key does. Async-signal-safe: lock-free atomics only.
    bool strikeTermination(int signal) noexcept {
        int expected = 0;
        if (signal <= 0 || !termination_.compare_exchange_strong(expected, signal)) return false;
        anyStruck_.store(true);
        return true;
    }
    // The termination signal taken, 0 for none.
    int termination() const noexcept {
        const int signal = termination_.load();
        return signal > 0 ? signal : 0;
    }

    bool anyStruck() const noexcept { return anyStruck_.load(std::memory_order_relaxed); }

    // A keyboard read on the main flow sets its poll here, once, before any event check; an
    // event check calls it first, so that a key pressed meanwhile is seen there too. Main
    // flow only: nothing of it is touched by the keyboard side's thread or a signal handler.
    void pollWith(KeyboardPoll* poll) noexcept { poll_ = poll; }
    void pollKeyboard() {
        if (poll_) poll_->pollKeyboard();
    }

    // Clears `anyStruck` in one atomic step and says whether it was set.
    bool exchangeAnyStruck() noexcept { return anyStruck_.exchange(false); }

    // Clears one key's `struck` flag by a single read-modify-write and says whether it was set.
    bool clearStruck(int key) noexcept { return (struck_.fetch_and(~bit(key)) & bit(key)) != 0; }
    bool clearBreakStruck() noexcept { return breakStruck_.exchange(false); }

private:
    // A number that is no key of the hook has no bit: it is never enabled nor struck.
    static constexpr std::uint8_t bit(int key) noexcept {
        if (key < 1 || key > keyCount) return 0;
        return static_cast<std::uint8_t>(1u << (key - 1));
    }

    std::atomic<std::uint8_t> enabled_{0};
    std::atomic<std::uint8_t> struck_{0};
    std::atomic<bool> breakEnabled_{false};
    std::atomic<bool> breakStruck_{false};
    std::atomic<bool> anyStruck_{false};
    static constexpr int notDeferring = -1;
    std::atomic<int> termination_{notDeferring}; // 0: deferring, none taken; > 0: the signal
    KeyboardPoll* poll_ = nullptr;
};

} // namespace qts
