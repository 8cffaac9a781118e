#pragma once

#include "console/KeyHook.h"
#include "console/Keyboard.h"

namespace qts {

// The keyboard when there is no terminal at all: nothing is ever typed, and a wait for a
// key returns at once saying that none can come.
class AbsentKeyboard final : public Keyboard {
public:
    KeyHook& hook() override { return hook_; }
    std::optional<KeyStroke> takeKey() override { return std::nullopt; }
    bool waitForActivity() override { return false; }
    bool waitForStrike() override { return false; }
    void flushKeys() override {}

private:
    KeyHook hook_;
};

} // namespace qts
