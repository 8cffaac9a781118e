#pragma once

#include "console/EditCommand.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace qts {

// What carrying out one command did, for the view and the entry loop.
struct EditEffect {
    enum class Ending { None, Enter, Break };

    static constexpr int unchanged = -1;

    int firstChanged = unchanged; // the first index whose character changed
    int oldLength = 0;            // the length before the command: cells past the new end
                                  // up to it are left over on the screen
    bool beep = false;
    bool overflow = false;        // typed characters refused: the line would pass 255
    bool toggleLabelLine = false;
    Ending ending = Ending::None;
};

// The line of one entry: up to 255 bytes, a cursor index from 0 to the length, and the
// insert mode. Knows nothing of the screen.
class LineEditor {
public:
    static constexpr int maxLength = 255;

    EditEffect apply(EditCommand command);

    // Puts the characters into the line at the cursor as one batch: all of them or, when
    // the line would grow past 255, none with one beep.
    EditEffect type(std::span<const std::uint8_t> characters);

    // Puts as many of the characters into the line as it holds, in order; when some are
    // left over, they are refused with one beep. For characters typed faster than they are
    // shown (a paste), which must not lose the middle of what came.
    EditEffect typeWhatFits(std::span<const std::uint8_t> characters);

    std::string_view line() const noexcept {
        return {reinterpret_cast<const char*>(lineBuffer_.data()),
                static_cast<std::size_t>(length_)};
    }
    int length() const noexcept { return length_; }
    int cursor() const noexcept { return cursor_; }
    bool insertMode() const noexcept { return insertMode_; }

private:
    // One row of the key table: whether the key leaves insert mode, and what it does.
    struct KeyAction {
        EditKey key;
        bool leavesInsertMode;
        EditEffect (*action)(LineEditor& editor, EditCommand command);
    };
    static const KeyAction& actionFor(EditKey key) noexcept;

    // The effect of a command that changes no character.
    EditEffect untouched() const noexcept;
    EditEffect deleteAt(int index);
    EditEffect typeBlanks(int count);
    int wordStartBefore(int index) const noexcept;
    int wordStartAfter(int index) const noexcept;

    std::array<std::uint8_t, maxLength> lineBuffer_{};
    int length_ = 0;
    int cursor_ = 0;
    bool insertMode_ = false;
};

} // namespace qts
