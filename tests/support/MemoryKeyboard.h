#pragma once

#include "console/KeyHook.h"
#include "console/Keyboard.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace qts::test {

// A keyboard played from a script. Each wait that finds the buffer empty and nothing struck
// plays the next entry of the script: ordinary strokes go into the buffer, a function-key
// press goes through the hook (taken when the key is enabled, else into the buffer as the
// PC's Fn stroke), and so does the break key (taken while the break is enabled). Once the script is used up, a wait with nothing to do returns false,
// as a keyboard that is gone does.
class MemoryKeyboard : public Keyboard {
public:
    using WaitCallback = std::function<void(MemoryKeyboard&, int wait)>;

    KeyHook& hook() override { return hook_; }
    std::optional<KeyStroke> takeKey() override;
    bool waitForActivity() override;
    bool waitForStrike() override; // plays the script until a function key is struck
    void flushKeys() override;

    // The script; each call appends, and returns the keyboard for chaining.
    MemoryKeyboard& type(std::string_view cp866);       // one entry per byte, scan code 0
    MemoryKeyboard& typeAtOnce(std::string_view cp866); // one entry: the bytes arrive together
    MemoryKeyboard& press(KeyStroke stroke);            // one entry
    MemoryKeyboard& pressFunctionKey(int n);            // one entry: Fn, any modifiers alike
    std::size_t scriptLeft() const { return script_.size(); }

    // Outside the script, at once.
    void putInBuffer(KeyStroke stroke) { buffer_.push_back(stroke); }
    // A press of Fn: returns true when the hook took it.
    bool strike(int n);

    // Runs at the start of every wait, with the wait's number (1 for the first): the place to
    // press a key "while the program waits".
    void onWait(WaitCallback callback) { onWait_ = std::move(callback); }

    int waits() const { return waits_; }
    int flushes() const { return flushes_; }
    std::size_t buffered() const { return buffer_.size(); }

private:
    struct Entry {
        std::vector<KeyStroke> strokes;
        int functionKey = 0; // 0: the entry is strokes
    };

    bool active() const { return !buffer_.empty() || hook_.anyStruck(); }
    void play(const Entry& entry);

    KeyHook hook_;
    std::deque<KeyStroke> buffer_;
    std::deque<Entry> script_;
    WaitCallback onWait_;
    int waits_ = 0;
    int flushes_ = 0;
};

} // namespace qts::test
