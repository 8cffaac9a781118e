#pragma once

#include "console/KeyHook.h"

#include <cstdint>
#include <optional>

namespace qts {

// A key stroke as the PC keyboard reports it: character code and scan code. Character
// code 0 marks a key of the extended set, named by its scan code; 0 with 0 is Ctrl-Break.
struct KeyStroke {
    std::uint8_t charCode = 0;
    std::uint8_t scanCode = 0;
    bool operator==(const KeyStroke&) const = default;
};

// Ctrl-C, or Ctrl-Break (character code 0 with scan code 0).
constexpr bool isBreakStroke(KeyStroke stroke) noexcept {
    return stroke.charCode == 0x03 || (stroke.charCode == 0 && stroke.scanCode == 0);
}

// The keyboard: the keyboard buffer of ordinary strokes, and the hook that takes the
// enabled function keys before the buffer sees them.
class Keyboard {
public:
    virtual ~Keyboard() = default;

    virtual KeyHook& hook() = 0;

    // The next stroke of the keyboard buffer, without waiting.
    virtual std::optional<KeyStroke> takeKey() = 0;

    // Blocks until the buffer holds a stroke or the hook has set a struck flag (returns at
    // once when either is already so). Returns false, without blocking, when the buffer is
    // empty and no stroke can ever come: there is no keyboard, or it has gone for good.
    // Returns true with nothing to take after the screen was resized (and repainted), so
    // that the caller can lay out anew what it shows.
    virtual bool waitForActivity() = 0;

    // Blocks until the hook has set a struck flag (returns at once when one is set), whatever
    // the buffer holds. Returns false, without blocking, when no function key can ever come:
    // there is no keyboard, or it has gone for good. Returns true with nothing struck after
    // a resize, as waitForActivity does.
    virtual bool waitForStrike() = 0;

    // Empties the keyboard buffer.
    virtual void flushKeys() = 0;

    // A descriptor that becomes readable, and stays so, once the hook has taken a press of
    // the break key: what a wait outside the keyboard (a device slow to take bytes) also
    // waits on. -1 when there is none.
    virtual int breakNotice() const { return -1; }
};

} // namespace qts
