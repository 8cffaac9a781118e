/*
 * Feeds scripted keys to the program whenever it waits. Entries queue in the script and are played
 * one at a time, each stroke ending in the hook or in the buffer that takeKey empties from the
 * front. Since entries move only during waits, keys arrive no earlier than the program asks for
 * them.
 */
#include "support/MemoryKeyboard.h"

#include "support/PcKeys.h"

namespace qts::test {

std::optional<KeyStroke> MemoryKeyboard::takeKey() {
    if (buffer_.empty()) return std::nullopt;
    const KeyStroke stroke = buffer_.front();
    buffer_.pop_front();
    return stroke;
}

bool MemoryKeyboard::waitForActivity() {
    ++waits_;
    // Runs before the script is looked at, so a key the callback puts in the buffer ends the wait
    // without using up an entry.
    if (onWait_) onWait_(*this, waits_);
    while (!active() && !script_.empty()) {
        const Entry entry = std::move(script_.front());
        script_.pop_front();
        play(entry);
    }
    return active();
}

bool MemoryKeyboard::waitForStrike() {
    ++waits_;
    if (onWait_) onWait_(*this, waits_);
    // Ordinary strokes do not end this wait: they pile up in the buffer while the script plays on
    // towards a function key.
    while (!hook_.anyStruck() && !script_.empty()) {
        const Entry entry = std::move(script_.front());
        script_.pop_front();
        play(entry);
    }
    return hook_.anyStruck();
}

void MemoryKeyboard::flushKeys() {
    buffer_.clear();
    ++flushes_;
}

MemoryKeyboard& MemoryKeyboard::type(std::string_view cp866) {
    for (const char c : cp866) press(KeyStroke{static_cast<std::uint8_t>(c), 0});
    return *this;
}

MemoryKeyboard& MemoryKeyboard::typeAtOnce(std::string_view cp866) {
    Entry entry;
    for (const char c : cp866) entry.strokes.push_back(KeyStroke{static_cast<std::uint8_t>(c), 0});
    script_.push_back(std::move(entry));
    return *this;
}

MemoryKeyboard& MemoryKeyboard::press(KeyStroke stroke) {
    script_.push_back(Entry{{stroke}, 0});
    return *this;
}

MemoryKeyboard& MemoryKeyboard::pressFunctionKey(int n) {
    script_.push_back(Entry{{}, n});
    return *this;
}

bool MemoryKeyboard::strike(int n) {
    if (hook_.strike(n)) return true;
    buffer_.push_back(keys::function(n));
    return false;
}

void MemoryKeyboard::play(const Entry& entry) {
    if (entry.functionKey != 0) {
        strike(entry.functionKey);
        return;
    }
    // A break stroke is offered to the hook first and reaches the buffer only when the hook
    // declines it.
    for (const KeyStroke stroke : entry.strokes)
        if (!(isBreakStroke(stroke) && hook_.strikeBreak())) buffer_.push_back(stroke);
}

} // namespace qts::test
