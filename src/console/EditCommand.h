#pragma once

#include "console/Keyboard.h"

#include <cstdint>

namespace qts {

// What one key does to the line being entered.
enum class EditKey : std::uint8_t {
    Enter,        // end the entry
    Backspace,    // delete left of the cursor (under it at index 0)
    Delete,       // delete under the cursor
    Left,
    Right,        // types a blank after the last character
    Home,
    End,
    WordLeft,
    WordRight,
    DeleteToEnd,
    DeleteLine,
    ToggleInsert,
    Tab,          // 1 to 8 blanks, up to the next multiple of 8
    CtrlEnter,    // nothing but leaving insert mode
    LabelLine,    // the function-key label line on or off
    Break,
    Beep,
    Character,    // an ordinary character, or a control character typed as one
    Ignore,       // nothing at all, not even a beep; the last key (the key table counts by it)
};

struct EditCommand {
    EditKey key = EditKey::Ignore;
    std::uint8_t character = 0; // for Character
    bool operator==(const EditCommand&) const = default;
};

// A stroke from the keyboard, by its PC character code and, for the extended set
// (character code 0), its scan code.
EditCommand commandForStroke(KeyStroke stroke) noexcept;

// A byte of redirected standard input, by its code alone: 00h counts as the character FEh.
EditCommand commandForInputByte(std::uint8_t byte) noexcept;

} // namespace qts
