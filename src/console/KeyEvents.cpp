/*
 * Turns the hook's struck flags into handler calls on the main flow. Collection moves flags into
 * traps, and a ring queue holds the keys ready for delivery, with a break or termination going
 * ahead of them. A press that cannot be queued yet stays pending in its trap until arming, binding
 * or the handler's return queues it.
 */
#include "console/KeyEvents.h"

#include "errors/ErrorMessages.h"
#include "errors/RunTimeError.h"

#include <utility>

namespace qts {

namespace {

// Only ever called with a key number that `checkKey` let through or a loop over the keys made.
constexpr std::uint8_t bitOf(int key) noexcept { return static_cast<std::uint8_t>(1u << (key - 1)); }

void checkKey(int key, std::source_location where) {
    if (key < 1 || key > KeyHook::keyCount) throw RunTimeError(err::IllegalFunctionCall, where);
}

} // namespace

KeyEvents::KeyEvents(KeyHook& hook) : hook_(hook) {}

void KeyEvents::initKeyEvents() {
    traps_ = {};
    queueHead_ = 0;
    queueCount_ = 0;
    queued_ = 0;
    breakHandler_ = nullptr;
    breakPending_ = false;
    ending_ = false;
    hook_.reset();
}

const KeyTrap& KeyEvents::trap(int key, std::source_location where) const {
    checkKey(key, where);
    return traps_[static_cast<std::size_t>(key - 1)];
}

void KeyEvents::armBreak(KeyHandler handler) {
    breakHandler_ = std::move(handler);
    hook_.enableBreak(true);
    // Signals are deferred only if a termination handler is already set, so it has to be set
    // before this call.
    if (terminationHandler_) hook_.deferTerminations();
}

void KeyEvents::armKey(int key, std::source_location where) {
    checkKey(key, where);
    KeyTrap& trap = traps_[key - 1];
    const bool wasUnarmedOrHeld = !trap.armed || trap.held;
    if (!trap.armed && !trap.held) hook_.enable(key);
    trap.armed = true;
    trap.held = false;
    // A press made while the key was held is pending but not queued; arming from inside the
    // handler releases the key and queues that press at once.
    if (wasUnarmedOrHeld && trap.pending && trap.handler) enqueue(key);
}

void KeyEvents::bindKey(int key, KeyHandler handler, std::source_location where) {
    checkKey(key, where);
    KeyTrap& trap = traps_[key - 1];
    trap.handler = std::move(handler);
    if (trap.armed && trap.pending && !trap.held && trap.handler) enqueue(key);
}

void KeyEvents::collectKeys() {
    // The summary flag is cleared before the single flags are read. The hook sets it last, so a
    // press arriving during the scan raises it again and is found at the next check.
    if (!hook_.exchangeAnyStruck()) return;
    if (hook_.clearBreakStruck() && breakHandler_) breakPending_ = true;
    if (hook_.termination() != 0 && terminationHandler_) breakPending_ = true;
    for (int key = 1; key <= KeyHook::keyCount; ++key)
        if (hook_.clearStruck(key)) record(key);
}

// One collected press of a key.
void KeyEvents::record(int key) {
    KeyTrap& trap = traps_[key - 1];
    if (!trap.armed || trap.pending) return;
    trap.pending = true;
    if (trap.held || !trap.handler) return;
    enqueue(key);
}

void KeyEvents::deliverNext() {
    if (ending_) return;
    if (breakPending_) {
        breakPending_ = false;
        if (const int signal = hook_.termination(); signal != 0 && terminationHandler_) {
            const std::function<void(int)> ending = terminationHandler_;
            ending(signal);
            return;
        }
        const KeyHandler handler = breakHandler_;
        handler();
        return;
    }
    const int key = dequeue();
    KeyTrap& trap = traps_[key - 1];
    // Pending is cleared before the handler runs, so a new press meanwhile is recorded; held keeps
    // that press out of the queue until the handler returns.
    trap.pending = false;
    trap.held = true;
    // A copy: the handler may bind the key anew while it runs.
    const KeyHandler handler = trap.handler;
    if (handler) handler();
    trap.held = false;
    if (trap.pending && trap.armed && trap.handler) enqueue(key);
}

// A full queue drops the entry; with each key in it at most once it never fills.
void KeyEvents::enqueue(int key) {
    const std::uint8_t bit = bitOf(key);
    if ((queued_ & bit) != 0 || queueCount_ == static_cast<int>(queue_.size())) return;
    // With 12 slots, head 10 and count 3, the entry goes to slot 1.
    queue_[static_cast<std::size_t>((queueHead_ + queueCount_) % static_cast<int>(queue_.size()))] = key;
    ++queueCount_;
    queued_ |= bit;
}

int KeyEvents::dequeue() {
    const int key = queue_[static_cast<std::size_t>(queueHead_)];
    queueHead_ = (queueHead_ + 1) % static_cast<int>(queue_.size());
    --queueCount_;
    queued_ = static_cast<std::uint8_t>(queued_ & ~bitOf(key));
    return key;
}

} // namespace qts
