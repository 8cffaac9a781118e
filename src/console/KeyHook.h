#pragma once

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

    bool anyStruck() const noexcept { return anyStruck_.load(std::memory_order_relaxed); }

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
};

} // namespace qts
