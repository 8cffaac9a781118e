#pragma once

namespace qts {

// The keyboard side of a hook whose keyboard is read on the main flow (no thread of its own
// reads it): what an event check calls, before it looks at the struck flags, to take in what
// the keyboard has sent meanwhile, without waiting.
class KeyboardPoll {
public:
    virtual void pollKeyboard() = 0;

protected:
    ~KeyboardPoll() = default;
};

} // namespace qts
