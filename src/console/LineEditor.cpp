/*
 * Applies one editing command at a time to a line buffer, keeping the cursor between 0 and the
 * line's length. A table row for each key holds its action and whether insert mode ends first; the
 * actions share the helpers for typing, deleting and finding words. The returned effect carries
 * the length before the change and the first index written or removed, along with requests such as
 * a beep or the end of the entry.
 */
#include "console/LineEditor.h"

#include <algorithm>
#include <ranges>

namespace qts {
namespace {

constexpr std::uint8_t blank = 0x20;
constexpr int tabWidth = 8; // Tab types blanks up to the next multiple of it

// Words for the word moves are runs of ASCII letters and digits; every other byte, the
// CP866 letters included, separates them.
bool isWordCharacter(std::uint8_t c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr std::size_t editKeyCount = static_cast<std::size_t>(EditKey::Ignore) + 1;

} // namespace

// The keys and what each does, one row a key in the order of EditKey. Cursor movements,
// the end of the entry and Ctrl-Enter also leave the entry in overwrite mode.
const LineEditor::KeyAction& LineEditor::actionFor(EditKey key) noexcept {
    static constexpr bool leaves = true;
    static constexpr bool keeps = false;
    static constexpr std::array<KeyAction, editKeyCount> table{{
        {EditKey::Enter, leaves, [](LineEditor& e, EditCommand) {
             EditEffect effect = e.untouched();
             effect.ending = EditEffect::Ending::Enter;
             return effect;
         }},
        {EditKey::Backspace, keeps, [](LineEditor& e, EditCommand) {
             if (e.cursor_ == 0) return e.deleteAt(0);
             --e.cursor_;
             return e.deleteAt(e.cursor_);
         }},
        {EditKey::Delete, keeps, [](LineEditor& e, EditCommand) { return e.deleteAt(e.cursor_); }},
        {EditKey::Left, leaves, [](LineEditor& e, EditCommand) {
             if (e.cursor_ > 0) --e.cursor_;
             return e.untouched();
         }},
        {EditKey::Right, leaves, [](LineEditor& e, EditCommand) {
             // Insert mode is already off here, so the blank lengthens the line by one; at the
             // maximum length type refuses it with a beep.
             if (e.cursor_ == e.length_) return e.typeBlanks(1);
             ++e.cursor_;
             return e.untouched();
         }},
        {EditKey::Home, leaves, [](LineEditor& e, EditCommand) {
             e.cursor_ = 0;
             return e.untouched();
         }},
        {EditKey::End, leaves, [](LineEditor& e, EditCommand) {
             e.cursor_ = e.length_;
             return e.untouched();
         }},
        {EditKey::WordLeft, leaves, [](LineEditor& e, EditCommand) {
             e.cursor_ = e.wordStartBefore(e.cursor_);
             return e.untouched();
         }},
        {EditKey::WordRight, leaves, [](LineEditor& e, EditCommand) {
             e.cursor_ = e.wordStartAfter(e.cursor_);
             return e.untouched();
         }},
        {EditKey::DeleteToEnd, leaves, [](LineEditor& e, EditCommand) {
             EditEffect effect = e.untouched();
             // The effect took the old length above, before the line is cut. With the cursor at
             // the end nothing is removed, so no changed index is reported.
             if (e.cursor_ < e.length_) effect.firstChanged = e.cursor_;
             e.length_ = e.cursor_;
             return effect;
         }},
        {EditKey::DeleteLine, leaves, [](LineEditor& e, EditCommand) {
             EditEffect effect = e.untouched();
             if (e.length_ > 0) effect.firstChanged = 0;
             e.length_ = 0;
             e.cursor_ = 0;
             return effect;
         }},
        {EditKey::ToggleInsert, keeps, [](LineEditor& e, EditCommand) {
             // This row keeps the mode because apply clears it before the action runs; otherwise
             // the toggle would always turn insert mode on.
             e.insertMode_ = !e.insertMode_;
             return e.untouched();
         }},
        {EditKey::Tab, keeps, [](LineEditor& e, EditCommand) {
             // Cursor 5 gives 8 - 5 = 3 blanks and cursor 8 gives a full 8, so the count stays
             // within 1 to 8.
             return e.typeBlanks(tabWidth - e.cursor_ % tabWidth);
         }},
        {EditKey::CtrlEnter, leaves, [](LineEditor& e, EditCommand) { return e.untouched(); }},
        {EditKey::LabelLine, keeps, [](LineEditor& e, EditCommand) {
             EditEffect effect = e.untouched();
             effect.toggleLabelLine = true;
             return effect;
         }},
        {EditKey::Break, leaves, [](LineEditor& e, EditCommand) {
             e.cursor_ = e.length_;
             EditEffect effect = e.untouched();
             effect.ending = EditEffect::Ending::Break;
             return effect;
         }},
        {EditKey::Beep, keeps, [](LineEditor& e, EditCommand) {
             EditEffect effect = e.untouched();
             effect.beep = true;
             return effect;
         }},
        {EditKey::Character, keeps, [](LineEditor& e, EditCommand command) {
             return e.type(std::span(&command.character, 1));
         }},
        {EditKey::Ignore, keeps, [](LineEditor& e, EditCommand) { return e.untouched(); }},
    }};
    // The lookup below indexes by the enum's value, so a misplaced row would run another key's
    // action; this stops the build instead.
    static_assert(std::ranges::all_of(std::views::iota(std::size_t{0}, editKeyCount), [](std::size_t k) {
        return static_cast<std::size_t>(table[k].key) == k;
    }), "one row per key, in the order of EditKey");
    return table[static_cast<std::size_t>(key)];
}

EditEffect LineEditor::apply(EditCommand command) {
    const KeyAction& row = actionFor(command.key);
    if (row.leavesInsertMode) insertMode_ = false;
    return row.action(*this, command);
}

EditEffect LineEditor::untouched() const noexcept {
    EditEffect effect;
    effect.oldLength = length_;
    return effect;
}

EditEffect LineEditor::type(std::span<const std::uint8_t> characters) {
    EditEffect effect;
    effect.oldLength = length_;
    const int n = static_cast<int>(characters.size());
    if (n == 0) return effect;
    // Overwriting lengthens the line only past its end: length 5, cursor 4 and 3 characters give
    // 7, while inserting them gives 8.
    const int newLength = insertMode_ ? length_ + n : std::max(length_, cursor_ + n);
    // All or nothing: when the result is too long, text and cursor stay as they were.
    if (newLength > maxLength) {
        effect.beep = true;
        effect.overflow = true;
        return effect;
    }
    auto at = lineBuffer_.begin() + cursor_;
    // The ranges can overlap, so the tail moves from its end backwards. With length 5, cursor 2
    // and 2 new characters, indices 2 to 4 go to 4 to 6; a forward copy would overwrite index 4
    // before reading it.
    if (insertMode_) std::copy_backward(at, lineBuffer_.begin() + length_, lineBuffer_.begin() + newLength);
    std::copy(characters.begin(), characters.end(), at);
    effect.firstChanged = cursor_;
    length_ = newLength;
    cursor_ += n;
    return effect;
}

EditEffect LineEditor::typeWhatFits(std::span<const std::uint8_t> characters) {
    // Overwriting, the characters that stay inside the line always fit.
    const int room = insertMode_ ? maxLength - length_ : maxLength - cursor_;
    if (static_cast<int>(characters.size()) <= room) return type(characters);
    // With no room left this passes an empty span, which type leaves without effect. The beep and
    // overflow are set afterwards because the shortened text itself fits.
    EditEffect effect = type(characters.first(static_cast<std::size_t>(room)));
    effect.beep = true;
    effect.overflow = true;
    return effect;
}

EditEffect LineEditor::deleteAt(int index) {
    EditEffect effect;
    effect.oldLength = length_;
    if (index >= length_) return effect;
    std::copy(lineBuffer_.begin() + index + 1, lineBuffer_.begin() + length_,
              lineBuffer_.begin() + index);
    --length_;
    effect.firstChanged = index;
    return effect;
}

EditEffect LineEditor::typeBlanks(int count) {
    // The array holds one full tab, so the count must not exceed the tab width.
    std::array<std::uint8_t, tabWidth> blanks{};
    blanks.fill(blank);
    return type(std::span(blanks.data(), static_cast<std::size_t>(count)));
}

// Separators are skipped first, then the word before them. In "ab, cd" index 6 leads to 4, and 4
// leads to 0; with no word to the left the result is 0.
int LineEditor::wordStartBefore(int index) const noexcept {
    while (index > 0 && !isWordCharacter(lineBuffer_[index - 1])) --index;
    while (index > 0 && isWordCharacter(lineBuffer_[index - 1])) --index;
    return index;
}

// The rest of the current word goes first, then the separators. In "ab, cd" index 0 leads to 4,
// and 4 leads to 6, the line's length, as no word follows.
int LineEditor::wordStartAfter(int index) const noexcept {
    while (index < length_ && isWordCharacter(lineBuffer_[index])) ++index;
    while (index < length_ && !isWordCharacter(lineBuffer_[index])) ++index;
    return index;
}

} // namespace qts
