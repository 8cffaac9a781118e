// Characters typed faster than they are shown go into the line as far as it holds them.
#include "console/LineEditor.h"

#include <gtest/gtest.h>

#include <string>

namespace qts {
namespace {

// The span only borrows the characters of s. A temporary string is fine as an argument, since it
// lives until the full call expression ends, but a stored span would dangle.
std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

struct FitCase {
    const char* what;
    int length;
    int cursor;
    bool insertMode;
    int typed;
    int taken;
};

class LineEditorPaste : public testing::TestWithParam<FitCase> {};

// Fills the line with 'a' and types 'b', so the accepted characters can be told from the old ones.
TEST_P(LineEditorPaste, TakesWhatFitsAndBeepsOnceForTheRest) {
    const FitCase& c = GetParam();
    LineEditor editor;
    editor.type(bytes(std::string(static_cast<std::size_t>(c.length), 'a')));
    while (editor.cursor() > c.cursor) editor.apply({EditKey::Left});
    // Toggled only after the fill; the expectations rely on a new editor starting in overwrite
    // mode.
    if (c.insertMode) editor.apply({EditKey::ToggleInsert});
    const EditEffect effect = editor.typeWhatFits(bytes(std::string(static_cast<std::size_t>(c.typed), 'b')));
    EXPECT_EQ(effect.beep, c.taken < c.typed) << c.what;
    EXPECT_EQ(effect.overflow, c.taken < c.typed) << c.what;
    EXPECT_EQ(editor.cursor(), c.cursor + c.taken) << c.what;
    EXPECT_EQ(editor.line().substr(static_cast<std::size_t>(c.cursor), static_cast<std::size_t>(c.taken)),
              std::string(static_cast<std::size_t>(c.taken), 'b'))
        << c.what;
    // Inserting always lengthens the line; overwriting does so only past the old end. With length
    // 250, cursor 245 and 10 taken, the result is max(250, 255) = 255.
    const int expectedLength = c.insertMode ? c.length + c.taken : std::max(c.length, c.cursor + c.taken);
    EXPECT_EQ(editor.length(), expectedLength) << c.what;
}

// The limit is 255 characters: from 240 there is room for 15.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineEditorPaste,
    testing::Values(FitCase{"a batch that fits is taken whole", 0, 0, false, 16, 16},
                    FitCase{"at 240, fifteen of sixteen", 240, 240, false, 16, 15},
                    FitCase{"a full line takes none", 255, 255, false, 16, 0},
                    FitCase{"overwriting inside, the part past 255 is refused", 250, 245, false, 16, 10},
                    FitCase{"insert mode, up to the room left", 250, 3, true, 16, 5},
                    FitCase{"insert mode into a full line takes none", 255, 0, true, 4, 0}));

} // namespace
} // namespace qts
