#include "console/EditCommand.h"

#include <array>

namespace qts {
namespace {

constexpr std::uint8_t discardedCharacter = 0xFD;
constexpr std::uint8_t characterForZeroByte = 0xFE;

constexpr EditCommand typed(std::uint8_t character) { return {EditKey::Character, character}; }

// Control characters 00h to 1Fh (00h is never looked up here). The ones with no editing
// meaning are typed into the line as themselves.
constexpr std::array<EditCommand, 0x20> controlCommands = [] {
    std::array<EditCommand, 0x20> table{};
    for (std::uint8_t c = 0; c < 0x20; ++c) table[c] = typed(c);
    table[0x02] = {EditKey::WordLeft};     // Ctrl-B
    table[0x03] = {EditKey::Break};        // Ctrl-C
    table[0x05] = {EditKey::DeleteToEnd};  // Ctrl-E
    table[0x06] = {EditKey::WordRight};    // Ctrl-F
    table[0x07] = {EditKey::Beep};         // Ctrl-G
    table[0x08] = {EditKey::Backspace};    // Backspace, Ctrl-H
    table[0x09] = {EditKey::Tab};          // Tab, Ctrl-I
    table[0x0A] = {EditKey::CtrlEnter};    // Ctrl-Enter, Ctrl-J
    table[0x0B] = {EditKey::Home};         // Ctrl-K
    table[0x0C] = {EditKey::Beep};         // Ctrl-L
    table[0x0D] = {EditKey::Enter};        // Enter, Ctrl-M
    table[0x0E] = {EditKey::End};          // Ctrl-N
    table[0x12] = {EditKey::ToggleInsert}; // Ctrl-R
    table[0x14] = {EditKey::LabelLine};    // Ctrl-T
    table[0x15] = {EditKey::DeleteLine};   // Ctrl-U
    table[0x1B] = {EditKey::DeleteLine};   // Esc
    table[0x1C] = {EditKey::Right};        // Ctrl-backslash
    table[0x1D] = {EditKey::Left};         // Ctrl-]
    table[0x1E] = {EditKey::Beep};         // Ctrl-^
    table[0x1F] = {EditKey::Beep};         // Ctrl-_
    return table;
}();

// Keys of the extended set by scan code; every code not set here does nothing, F7 to F12
// alone among them.
constexpr std::array<EditKey, 0x100> extendedKeys = [] {
    std::array<EditKey, 0x100> table{};
    table.fill(EditKey::Ignore);
    auto beepFrom = [&table](int first, int last) {
        for (int code = first; code <= last; ++code) table[code] = EditKey::Beep;
    };
    table[0x00] = EditKey::Break;        // Ctrl-Break
    table[0x47] = EditKey::Home;
    table[0x4B] = EditKey::Left;
    table[0x4D] = EditKey::Right;
    table[0x4F] = EditKey::End;
    table[0x52] = EditKey::ToggleInsert; // Ins
    table[0x53] = EditKey::Delete;
    table[0x73] = EditKey::WordLeft;     // Ctrl-Left
    table[0x74] = EditKey::WordRight;    // Ctrl-Right
    table[0x75] = EditKey::DeleteToEnd;  // Ctrl-End
    table[0x48] = EditKey::Beep;         // Up
    table[0x50] = EditKey::Beep;         // Down
    table[0x77] = EditKey::Beep;         // Ctrl-Home
    table[0x76] = EditKey::Beep;         // Ctrl-PgDn
    table[0x49] = EditKey::Beep;         // PgUp
    table[0x51] = EditKey::Beep;         // PgDn
    table[0x84] = EditKey::Beep;         // Ctrl-PgUp
    table[0x72] = EditKey::Beep;         // Ctrl-PrtSc
    table[0x03] = EditKey::Beep;         // Ctrl-2
    table[0x0F] = EditKey::Beep;         // Shift-Tab
    beepFrom(0x10, 0x19);                // Alt-Q to Alt-P
    beepFrom(0x1E, 0x26);                // Alt-A to Alt-L
    beepFrom(0x2C, 0x32);                // Alt-Z to Alt-M
    beepFrom(0x78, 0x83);                // Alt-1 to Alt-0, Alt-minus, Alt-equals
    beepFrom(0x5A, 0x5D);                // Shift-F7 to Shift-F10
    beepFrom(0x64, 0x67);                // Ctrl-F7 to Ctrl-F10
    beepFrom(0x6E, 0x71);                // Alt-F7 to Alt-F10
    beepFrom(0x87, 0x8C);                // F11 and F12 with Shift, Ctrl, Alt
    return table;
}();

EditCommand commandForCode(std::uint8_t code) noexcept {
    if (code < 0x20) return controlCommands[code];
    if (code == discardedCharacter) return {EditKey::Ignore};
    return typed(code);
}

} // namespace

EditCommand commandForStroke(KeyStroke stroke) noexcept {
    if (stroke.charCode == 0) return {extendedKeys[stroke.scanCode]};
    return commandForCode(stroke.charCode);
}

EditCommand commandForInputByte(std::uint8_t byte) noexcept {
    return commandForCode(byte == 0 ? characterForZeroByte : byte);
}

} // namespace qts
