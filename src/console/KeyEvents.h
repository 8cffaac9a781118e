#pragma once

#include "console/KeyHook.h"

#include <array>
#include <functional>
#include <source_location>

namespace qts {

// A handler bound to a function key; entered by `checkEvents` as a nested call.
using KeyHandler = std::function<void()>;

// One function key's trap.
struct KeyTrap {
    bool armed = false;
    bool held = false;
    bool pending = false;
    KeyHandler handler;
};

// Function keys F1 to F6 as events: presses recorded by the hook at any moment, collected
// into the traps, and delivered only at an event check, where the bound handler is
// entered with its key held.
class KeyEvents {
public:
    explicit KeyEvents(KeyHook& hook);

    void initKeyEvents();
    void armKey(int key, std::source_location where = std::source_location::current());
    void bindKey(int key, KeyHandler handler,
                 std::source_location where = std::source_location::current());
    void checkEvents();
    void collectKeys();

    // The program has begun to end: checks deliver nothing from now on.
    void stopDelivering() noexcept { ending_ = true; }

    const KeyTrap& trap(int key) const { return traps_[key - 1]; }

private:
    void enqueue(int key);

    KeyHook& hook_;
    std::array<KeyTrap, KeyHook::keyCount> traps_{};
    std::array<int, 2 * KeyHook::keyCount> queue_{}; // ring of key numbers
    int queueHead_ = 0;
    int queueCount_ = 0;
    bool ending_ = false;
};

} // namespace qts
