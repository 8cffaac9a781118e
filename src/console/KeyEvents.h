#pragma once

#include "console/KeyHook.h"

#include <array>
#include <cstdint>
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
//
// A key waits in the event queue at most once: queueing a key that is already queued
// changes nothing, so a key is never delivered twice for one recorded press.
class KeyEvents {
public:
    explicit KeyEvents(KeyHook& hook);

    // Every trap unarmed, not held, not pending and without handler; the queue empty; the
    // hook with no key enabled and nothing struck; checks deliver again.
    void initKeyEvents();
    // Key numbers other than 1 to 6 raise 5.
    void armKey(int key, std::source_location where = std::source_location::current());
    void bindKey(int key, KeyHandler handler,
                 std::source_location where = std::source_location::current());
    // From now on the break key is an event too: the hook takes its presses, and a check
    // enters `handler` for one before it delivers any function key.
    void armBreak(KeyHandler handler);
    // A termination signal (SIGTERM, SIGHUP) that the platform hands to the hook while the
    // break is armed enters `handler` with its number at a check, before a break or a key.
    // A setting of the program: initKeyEvents keeps it.
    void setTerminationHandler(std::function<void(int)> handler) {
        terminationHandler_ = std::move(handler);
    }
    // The termination signal the hook has taken, 0 for none.
    int termination() const noexcept { return hook_.termination(); }

    // The event check: collects what was struck, then delivers at most one event by entering
    // its handler. With nothing struck and nothing queued it is one flag test and one count
    // test (and the poll of a keyboard read on the main flow, see KeyHook::pollWith).
    //
    // The dialogue and the run check between every two of their steps, also where two checks
    // stand side by side with a step between them that cannot fail. That cadence is the
    // program's behaviour, not redundancy: a handler entered between two steps is entered
    // before the later one, so where a key pressed takes effect (before or after a line is
    // printed, a colour set, a channel closed) follows from it. Do not thin the checks out.
    void checkEvents() {
        hook_.pollKeyboard();
        if (hook_.anyStruck()) collectKeys();
        if (queueCount_ == 0 && !breakPending_) return;
        deliverNext();
    }

    // Moves struck keys into their traps, in ascending key number; never delivers.
    void collectKeys();

    // The program has begun to end: checks deliver nothing from now on, and the break key is
    // an ordinary key again (one that ends the key wait, say).
    void stopDelivering() noexcept {
        ending_ = true;
        hook_.enableBreak(false);
        hook_.stopDeferringTerminations();
    }

    // Throws the run-time error "Illegal function call" for a number that is no key.
    const KeyTrap& trap(int key, std::source_location where = std::source_location::current()) const;
    int queuedCount() const noexcept { return queueCount_; }

private:
    void deliverNext();
    void record(int key);
    void enqueue(int key);
    int dequeue();

    KeyHook& hook_;
    std::array<KeyTrap, KeyHook::keyCount> traps_{};
    std::array<int, 2 * KeyHook::keyCount> queue_{}; // ring of key numbers
    int queueHead_ = 0;
    int queueCount_ = 0;
    std::uint8_t queued_ = 0; // bit n - 1: key n is in the queue
    KeyHandler breakHandler_;
    std::function<void(int)> terminationHandler_;
    bool breakPending_ = false; // the break or a termination
    bool ending_ = false;
};

} // namespace qts
