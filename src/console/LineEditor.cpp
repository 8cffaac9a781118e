#include "console/LineEditor.h"

#include <algorithm>

namespace qts {
namespace {

constexpr std::uint8_t blank = 0x20;

// Words for the word moves are runs of ASCII letters and digits; every other byte, the
// CP866 letters included, separates them.
bool isWordCharacter(std::uint8_t c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Cursor movements, the end of the entry and Ctrl-Enter leave the entry in overwrite mode.
bool leavesInsertMode(EditKey key) noexcept {
    switch (key) {
    case EditKey::Enter:
    case EditKey::Break:
    case EditKey::Left:
    case EditKey::Right:
    case EditKey::Home:
    case EditKey::End:
    case EditKey::WordLeft:
    case EditKey::WordRight:
    case EditKey::DeleteToEnd:
    case EditKey::DeleteLine:
    case EditKey::CtrlEnter:
        return true;
    default:
        return false;
    }
}

} // namespace

EditEffect LineEditor::apply(EditCommand command) {
    if (leavesInsertMode(command.key)) insertMode_ = false;
    EditEffect effect;
    effect.oldLength = length_;
    switch (command.key) {
    case EditKey::Enter:
        effect.ending = EditEffect::Ending::Enter;
        break;
    case EditKey::Break:
        cursor_ = length_;
        effect.ending = EditEffect::Ending::Break;
        break;
    case EditKey::Backspace:
        if (cursor_ > 0) {
            --cursor_;
            return deleteAt(cursor_);
        }
        return deleteAt(0);
    case EditKey::Delete:
        return deleteAt(cursor_);
    case EditKey::Left:
        if (cursor_ > 0) --cursor_;
        break;
    case EditKey::Right:
        if (cursor_ < length_) {
            ++cursor_;
            break;
        }
        return typeBlanks(1);
    case EditKey::Home:
        cursor_ = 0;
        break;
    case EditKey::End:
        cursor_ = length_;
        break;
    case EditKey::WordLeft:
        cursor_ = wordStartBefore(cursor_);
        break;
    case EditKey::WordRight:
        cursor_ = wordStartAfter(cursor_);
        break;
    case EditKey::DeleteToEnd:
        if (cursor_ < length_) effect.firstChanged = cursor_;
        length_ = cursor_;
        break;
    case EditKey::DeleteLine:
        if (length_ > 0) effect.firstChanged = 0;
        length_ = 0;
        cursor_ = 0;
        break;
    case EditKey::ToggleInsert:
        insertMode_ = !insertMode_;
        break;
    case EditKey::Tab:
        return typeBlanks(8 - cursor_ % 8);
    case EditKey::LabelLine:
        effect.toggleLabelLine = true;
        break;
    case EditKey::Beep:
        effect.beep = true;
        break;
    case EditKey::Character:
        return type(std::span(&command.character, 1));
    case EditKey::CtrlEnter:
    case EditKey::Ignore:
        break;
    }
    return effect;
}

EditEffect LineEditor::type(std::span<const std::uint8_t> characters) {
    EditEffect effect;
    effect.oldLength = length_;
    const int n = static_cast<int>(characters.size());
    if (n == 0) return effect;
    const int newLength = insertMode_ ? length_ + n : std::max(length_, cursor_ + n);
    if (newLength > maxLength) {
        effect.beep = true;
        effect.overflow = true;
        return effect;
    }
    auto at = lineBuffer_.begin() + cursor_;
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
    std::array<std::uint8_t, 8> blanks{};
    blanks.fill(blank);
    return type(std::span(blanks.data(), static_cast<std::size_t>(count)));
}

int LineEditor::wordStartBefore(int index) const noexcept {
    while (index > 0 && !isWordCharacter(lineBuffer_[index - 1])) --index;
    while (index > 0 && isWordCharacter(lineBuffer_[index - 1])) --index;
    return index;
}

int LineEditor::wordStartAfter(int index) const noexcept {
    while (index < length_ && isWordCharacter(lineBuffer_[index])) ++index;
    while (index < length_ && !isWordCharacter(lineBuffer_[index])) ++index;
    return index;
}

} // namespace qts
