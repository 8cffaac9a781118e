/*
 * Drives a line editor directly, with no console behind it, and compares its text, cursor and
 * insert mode after each command. Key strokes are first turned into commands by commandForStroke
 * and redirected bytes by commandForInputByte, so the tables check that mapping together with the
 * edit. The returned EditEffect is checked as well, because it reports the first changed index,
 * the old length, a beep and whether the entry ended. Starting states are built with the editor's
 * own typing, Home, Right and ToggleInsert, so a fault in one of those shows up in many cases at
 * once.
 */
#include "console/LineEditor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qts {
namespace {

using Ending = EditEffect::Ending;
// Stands for an edit that changed no character; otherwise firstChanged is an index counted from 0.
constexpr int none = EditEffect::unchanged;

// The span only views the string's storage, so the string must outlive its use. A temporary built
// inside the call to type() lives until that full expression ends, which is long enough.
std::span<const std::uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// An editor holding `text` with the cursor at `cursor` and the insert mode as given.
LineEditor editorWith(const std::string& text, int cursor, bool insertMode = false) {
    // The text goes in as one batch, so it must not exceed 255 characters or the editor would
    // refuse it whole. The cursor must not exceed the text's length, because Right at the end
    // appends a blank. Insert mode is switched on last, since Home and Right both switch it off.
    LineEditor editor;
    editor.type(bytes(text));
    editor.apply({EditKey::Home});
    for (int i = 0; i < cursor; ++i) editor.apply({EditKey::Right});
    if (insertMode) editor.apply({EditKey::ToggleInsert});
    return editor;
}

EditEffect press(LineEditor& editor, KeyStroke stroke) {
    return editor.apply(commandForStroke(stroke));
}

// One stroke with the state before and after it. The last four fields default to a silent edit
// that changes nothing and continues the entry. Initialisation is by position, so a row that needs
// only a beep must still spell out none before it.
struct KeyCase {
    const char* key;
    // The character code comes first. When it is 0 the second code selects the key, as the rows
    // for Del and Left show.
    KeyStroke stroke;
    std::string before;
    int cursorBefore;
    bool insertBefore;
    std::string after;
    int cursorAfter;
    bool insertAfter;
    int firstChanged = none;
    bool beep = false;
    Ending ending = Ending::None;
    bool toggleLabelLine = false;
};

// Many rows start in insert mode to show whether the key ends it. Cursor moves, Enter, Esc,
// Ctrl-End and the break keys do; typing, Tab, Backspace, Del and the keys that beep or are
// ignored do not. Left at index 0 ends it even though the cursor stays. Backspace at index 0
// deletes the character under the cursor, so "abc" becomes "bc". Tab at index 1 in insert mode
// puts in 7 blanks, which moves "bc" to index 8.
const KeyCase keyCases[] = {
    {"Enter", {0x0D, 0x1C}, "abc", 1, true, "abc", 1, false, none, false, Ending::Enter},
    {"Ctrl-M", {0x0D, 0x32}, "abc", 1, true, "abc", 1, false, none, false, Ending::Enter},
    {"Backspace", {0x08, 0x0E}, "abc", 2, true, "ac", 1, true, 1},
    {"Ctrl-H at index 0", {0x08, 0x23}, "abc", 0, false, "bc", 0, false, 0},
    {"Backspace, empty line", {0x08, 0x0E}, "", 0, true, "", 0, true},
    {"Del", {0x00, 0x53}, "abc", 1, true, "ac", 1, true, 1},
    {"Del at the end", {0x00, 0x53}, "abc", 3, false, "abc", 3, false},
    {"Left", {0x00, 0x4B}, "abc", 2, true, "abc", 1, false},
    {"Left at index 0", {0x00, 0x4B}, "abc", 0, true, "abc", 0, false},
    {"Ctrl-]", {0x1D, 0x1B}, "abc", 2, false, "abc", 1, false},
    {"Right", {0x00, 0x4D}, "abc", 1, true, "abc", 2, false},
    {"Right at the end", {0x00, 0x4D}, "abc", 3, true, "abc ", 4, false, 3},
    {"Ctrl-\\", {0x1C, 0x2B}, "abc", 1, false, "abc", 2, false},
    {"Home", {0x00, 0x47}, "abc", 2, true, "abc", 0, false},
    {"Ctrl-K", {0x0B, 0x25}, "abc", 2, false, "abc", 0, false},
    {"End", {0x00, 0x4F}, "abc", 1, true, "abc", 3, false},
    {"Ctrl-N", {0x0E, 0x31}, "abc", 1, false, "abc", 3, false},
    {"Ctrl-Left", {0x00, 0x73}, "ab cd", 5, true, "ab cd", 3, false},
    {"Ctrl-B", {0x02, 0x30}, "ab cd", 3, false, "ab cd", 0, false},
    {"Ctrl-Right", {0x00, 0x74}, "ab cd", 0, true, "ab cd", 3, false},
    {"Ctrl-F from the last word", {0x06, 0x21}, "ab cd", 3, false, "ab cd", 5, false},
    {"Ctrl-End", {0x00, 0x75}, "abcd", 1, true, "a", 1, false, 1},
    {"Ctrl-E at the end", {0x05, 0x12}, "abcd", 4, false, "abcd", 4, false},
    {"Esc", {0x1B, 0x01}, "abc", 2, true, "", 0, false, 0},
    {"Ctrl-U", {0x15, 0x16}, "abc", 2, false, "", 0, false, 0},
    {"Ins", {0x00, 0x52}, "abc", 1, false, "abc", 1, true},
    {"Ctrl-R", {0x12, 0x13}, "abc", 1, true, "abc", 1, false},
    {"Tab", {0x09, 0x0F}, "abc", 3, false, "abc     ", 8, false, 3},
    {"Ctrl-I, insert mode", {0x09, 0x17}, "abc", 1, true, "a       bc", 8, true, 1},
    {"Ctrl-Enter", {0x0A, 0x1C}, "abc", 1, true, "abc", 1, false},
    {"Ctrl-J", {0x0A, 0x24}, "abc", 1, true, "abc", 1, false},
    {"Ctrl-T", {0x14, 0x14}, "abc", 1, true, "abc", 1, true, none, false, Ending::None, true},
    {"Ctrl-C", {0x03, 0x2E}, "abc", 1, true, "abc", 3, false, none, false, Ending::Break},
    {"Ctrl-Break", {0x00, 0x00}, "abc", 0, false, "abc", 3, false, none, false, Ending::Break},
    {"Up", {0x00, 0x48}, "abc", 1, true, "abc", 1, true, none, true},
    {"Down", {0x00, 0x50}, "abc", 1, true, "abc", 1, true, none, true},
    {"Ctrl-Home", {0x00, 0x77}, "abc", 1, true, "abc", 1, true, none, true},
    {"Ctrl-PgDn", {0x00, 0x76}, "abc", 1, true, "abc", 1, true, none, true},
    {"Ctrl-G", {0x07, 0x22}, "abc", 1, true, "abc", 1, true, none, true},
    {"Ctrl-L", {0x0C, 0x26}, "abc", 1, true, "abc", 1, true, none, true},
    {"Ctrl-^", {0x1E, 0x07}, "abc", 1, true, "abc", 1, true, none, true},
    {"Ctrl-_", {0x1F, 0x0C}, "abc", 1, true, "abc", 1, true, none, true},
    {"Shift-F7", {0x00, 0x5A}, "abc", 1, true, "abc", 1, true, none, true},
    {"Ctrl-F10", {0x00, 0x67}, "abc", 1, true, "abc", 1, true, none, true},
    {"Alt-F9", {0x00, 0x70}, "abc", 1, true, "abc", 1, true, none, true},
    {"Shift-F11", {0x00, 0x87}, "abc", 1, true, "abc", 1, true, none, true},
    {"Alt-F12", {0x00, 0x8C}, "abc", 1, true, "abc", 1, true, none, true},
    {"Alt-Q", {0x00, 0x10}, "abc", 1, true, "abc", 1, true, none, true},
    {"Alt-L", {0x00, 0x26}, "abc", 1, true, "abc", 1, true, none, true},
    {"Alt-M", {0x00, 0x32}, "abc", 1, true, "abc", 1, true, none, true},
    {"Alt-1", {0x00, 0x78}, "abc", 1, true, "abc", 1, true, none, true},
    {"Alt-minus", {0x00, 0x82}, "abc", 1, true, "abc", 1, true, none, true},
    {"Alt-equals", {0x00, 0x83}, "abc", 1, true, "abc", 1, true, none, true},
    {"Shift-Tab", {0x00, 0x0F}, "abc", 1, true, "abc", 1, true, none, true},
    {"PgUp", {0x00, 0x49}, "abc", 1, true, "abc", 1, true, none, true},
    {"PgDn", {0x00, 0x51}, "abc", 1, true, "abc", 1, true, none, true},
    {"Ctrl-PgUp", {0x00, 0x84}, "abc", 1, true, "abc", 1, true, none, true},
    {"Ctrl-PrtSc", {0x00, 0x72}, "abc", 1, true, "abc", 1, true, none, true},
    {"Ctrl-2", {0x00, 0x03}, "abc", 1, true, "abc", 1, true, none, true},
    {"F7", {0x00, 0x41}, "abc", 1, true, "abc", 1, true},
    {"F10", {0x00, 0x44}, "abc", 1, true, "abc", 1, true},
    {"F11", {0x00, 0x85}, "abc", 1, true, "abc", 1, true},
    {"F12", {0x00, 0x86}, "abc", 1, true, "abc", 1, true},
    {"Alt-Up", {0x00, 0x98}, "abc", 1, true, "abc", 1, true},
    {"Ctrl-Up", {0x00, 0x8D}, "abc", 1, true, "abc", 1, true},
    {"FDh", {0xFD, 0x00}, "abc", 1, true, "abc", 1, true},
    {"a letter, overwrite", {0x78, 0x2D}, "abc", 1, false, "axc", 2, false, 1},
    {"a letter, insert", {0x78, 0x2D}, "abc", 1, true, "axbc", 2, true, 1},
    {"a letter at the end", {0x78, 0x2D}, "abc", 3, false, "abcx", 4, false, 3},
    {"a CP866 letter", {0xE0, 0x00}, "", 0, false, "\xE0", 1, false, 0},
    {"Ctrl-A", {0x01, 0x1E}, "abc", 1, false, "a\x01" "c", 2, false, 1},
    {"Ctrl-Z, insert", {0x1A, 0x2C}, "abc", 0, true, "\x1A" "abc", 1, true, 0},
};

// Holds no state of its own, so each row gets a fresh editor in the test body.
class LineEditorKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(LineEditorKeys, EachKeyHasItsEffectAndInsertModeRule) {
    const KeyCase& c = GetParam();
    LineEditor editor = editorWith(c.before, c.cursorBefore, c.insertBefore);
    const EditEffect effect = press(editor, c.stroke);
    EXPECT_EQ(editor.line(), c.after);
    EXPECT_EQ(editor.cursor(), c.cursorAfter);
    EXPECT_EQ(editor.insertMode(), c.insertAfter);
    EXPECT_EQ(effect.firstChanged, c.firstChanged);
    // The length before the stroke is reported even when nothing changed. Esc on "abc" gives 3
    // although the line is then empty, which tells how many characters went away.
    EXPECT_EQ(effect.oldLength, static_cast<int>(c.before.size()));
    EXPECT_EQ(effect.beep, c.beep);
    EXPECT_EQ(effect.ending, c.ending);
    EXPECT_EQ(effect.toggleLabelLine, c.toggleLabelLine);
}

INSTANTIATE_TEST_SUITE_P(KeyTable, LineEditorKeys, testing::ValuesIn(keyCases),
                         [](const testing::TestParamInfo<KeyCase>& info) {
                             std::string name;
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // other characters are replaced. The cast matters because isalnum is
                             // undefined for negative char values.
                             for (const char* p = info.param.key; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             // Test names must be unique, and the replacement can make them equal:
                             // "Ctrl-]" and "Ctrl-^" both become "Ctrl__". The row index keeps
                             // them apart.
                             return name + "_" + std::to_string(info.index);
                         });

TEST(LineEditor, ControlCharactersWithoutAnEditingUseAreTypedAsThemselves) {
    const std::vector<std::pair<KeyStroke, std::uint8_t>> typedControls = {
        {{0x01, 0x1E}, 0x01}, {{0x04, 0x20}, 0x04}, {{0x0F, 0x18}, 0x0F}, {{0x10, 0x19}, 0x10},
        {{0x11, 0x10}, 0x11}, {{0x13, 0x1F}, 0x13}, {{0x16, 0x2F}, 0x16}, {{0x17, 0x11}, 0x17},
        {{0x18, 0x2D}, 0x18}, {{0x19, 0x15}, 0x19}, {{0x1A, 0x2C}, 0x1A}};
    for (const auto& [stroke, character] : typedControls) {
        // Comparing whole commands checks the key and the byte together. The parentheses keep the
        // macro from splitting its arguments at the comma inside the braces.
        EXPECT_EQ(commandForStroke(stroke), (EditCommand{EditKey::Character, character}))
            << "character code " << int(stroke.charCode);
    }
}

// A byte has no second code to tell keys apart, so its value must settle the command. Zero
// therefore cannot select a special key as it does in a stroke; it is typed as FEh.
TEST(LineEditor, RedirectedBytesAreClassifiedByCodeAlone) {
    EXPECT_EQ(commandForInputByte(0x00), (EditCommand{EditKey::Character, 0xFE}));
    EXPECT_EQ(commandForInputByte(0x0D).key, EditKey::Enter);
    EXPECT_EQ(commandForInputByte(0x0A).key, EditKey::CtrlEnter);
    EXPECT_EQ(commandForInputByte(0x03).key, EditKey::Break);
    EXPECT_EQ(commandForInputByte(0x08).key, EditKey::Backspace);
    EXPECT_EQ(commandForInputByte(0x1B).key, EditKey::DeleteLine);
    EXPECT_EQ(commandForInputByte(0x01), (EditCommand{EditKey::Character, 0x01}));
    EXPECT_EQ(commandForInputByte(0xFD).key, EditKey::Ignore);
    EXPECT_EQ(commandForInputByte(0xE0), (EditCommand{EditKey::Character, 0xE0}));
    EXPECT_EQ(commandForInputByte('a'), (EditCommand{EditKey::Character, 'a'}));
}

// A batch of typed characters against the limit of 255. In insert mode length + typed must stay
// within it; in overwrite mode only cursor + typed counts, because characters inside the line are
// replaced.
struct LimitCase {
    const char* what;
    int length;
    int cursor;
    bool insertMode;
    int typed;
    bool accepted;
};

class LineEditorLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(LineEditorLimit, ABatchIsTakenWholeOrRefusedWithOneBeep) {
    const LimitCase& c = GetParam();
    LineEditor editor = editorWith(std::string(c.length, 'a'), c.cursor, c.insertMode);
    const EditEffect effect = editor.type(bytes(std::string(c.typed, 'b')));
    EXPECT_EQ(effect.beep, !c.accepted);
    // The old text is all 'a' and the batch all 'b', so the typed stretch can be recognised at the
    // old cursor index in either mode. A refused batch must leave text and cursor untouched, with
    // no part of it taken.
    if (c.accepted) {
        EXPECT_EQ(editor.cursor(), c.cursor + c.typed);
        EXPECT_EQ(editor.line().substr(c.cursor, c.typed), std::string(c.typed, 'b'));
    } else {
        EXPECT_EQ(editor.line(), std::string(c.length, 'a'));
        EXPECT_EQ(editor.cursor(), c.cursor);
        EXPECT_EQ(effect.firstChanged, none);
    }
}

// The cases sit on both sides of the limit. Overwriting 8 characters from index 248 would end at
// 256 and is refused, although the line holds only 250. Inserting 5 into 250 gives exactly 255 and
// is taken; inserting 6 is not.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineEditorLimit,
    testing::Values(LimitCase{"full line, at its end", 255, 255, false, 1, false},
                    LimitCase{"full line, overwriting inside", 255, 100, false, 16, true},
                    LimitCase{"full line, overwriting its last character", 255, 254, false, 1, true},
                    LimitCase{"full line, insert mode", 255, 0, true, 1, false},
                    LimitCase{"overwrite reaching 255 exactly", 250, 250, false, 5, true},
                    LimitCase{"overwrite one past 255", 250, 248, false, 8, false},
                    LimitCase{"insert reaching 255 exactly", 250, 3, true, 5, true},
                    LimitCase{"insert one past 255", 250, 3, true, 6, false},
                    LimitCase{"sixteen at once into an empty line", 0, 0, true, 16, true}));

TEST(LineEditor, RightAndTabAtTheLimitBeep) {
    LineEditor full = editorWith(std::string(255, 'a'), 255);
    // Right at the end of the text appends a blank, and there is no room for a 256th character.
    EXPECT_TRUE(full.apply({EditKey::Right}).beep);
    EXPECT_EQ(full.length(), 255);

    LineEditor nearlyFull = editorWith(std::string(250, 'a'), 250);
    const EditEffect tab = nearlyFull.apply({EditKey::Tab}); // 6 blanks would make 256
    EXPECT_TRUE(tab.beep);
    // The tab is refused whole rather than cut down to the 5 blanks that would fit.
    EXPECT_EQ(nearlyFull.length(), 250);
}

TEST(LineEditor, TabTypesBlanksUpToTheNextMultipleOfEight) {
    // The number of blanks is 8 - index % 8. Index 13 needs 3 to reach 16, while index 8 is
    // already a multiple and gets a full 8.
    const std::vector<std::pair<int, int>> blanksAtIndex = {{0, 8}, {3, 5}, {7, 1}, {8, 8}, {13, 3}};
    for (const auto& [index, blanks] : blanksAtIndex) {
        LineEditor editor = editorWith(std::string(index, 'a'), index);
        editor.apply({EditKey::Tab});
        EXPECT_EQ(editor.line(), std::string(index, 'a') + std::string(blanks, ' ')) << index;
        EXPECT_EQ(editor.cursor(), index + blanks);
    }
}

TEST(LineEditor, WordMovesStopOnTheFirstCharacterOfAsciiWords) {
    // The words start at 0, 3 and 8: the colon and backslashes separate, while the digit in "A1"
    // belongs to its word. The moves share one editor, so their order matters. WordLeft stays at
    // 0, and WordRight from the last word goes to the end, index 10.
    LineEditor editor = editorWith("C:\\DOCS\\A1", 10);
    const std::vector<std::pair<EditKey, int>> moves = {
        {EditKey::WordLeft, 8},  {EditKey::WordLeft, 3},   {EditKey::WordLeft, 0},
        {EditKey::WordLeft, 0},  {EditKey::WordRight, 3},  {EditKey::WordRight, 8},
        {EditKey::WordRight, 10}, {EditKey::WordRight, 10}};
    for (const auto& [key, expected] : moves) {
        editor.apply({key});
        EXPECT_EQ(editor.cursor(), expected);
    }
}

TEST(LineEditor, CyrillicLettersSeparateWords) {
    // The two bytes above 7Fh take indexes 2 and 3, so "cd" starts at 4. The literal is split
    // because c and d are hexadecimal digits and would otherwise be read as part of the \xE1
    // escape.
    LineEditor editor = editorWith("ab\xE0\xE1" "cd", 6);
    editor.apply({EditKey::WordLeft});
    EXPECT_EQ(editor.cursor(), 4);
    editor.apply({EditKey::WordLeft});
    EXPECT_EQ(editor.cursor(), 0);
}

TEST(LineEditor, InsThenLeftIsBackInOverwriteMode) {
    LineEditor editor = editorWith("abc", 3);
    editor.apply({EditKey::ToggleInsert});
    EXPECT_TRUE(editor.insertMode());
    editor.apply({EditKey::Left});
    EXPECT_FALSE(editor.insertMode());
}

} // namespace
} // namespace qts
