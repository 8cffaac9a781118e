// The menu drawn again after a resize at the menu stands where a menu drawn on a screen of
// the new width from the start stands, from every width where it broke into rows otherwise.
#include "support/ProgramRig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qts {
namespace {

using test::MemoryKeyboard;
using test::ProgramRig;
using test::writeFile;

struct Screen {
    std::vector<std::string> rows;
    std::vector<std::string> colours; // per cell that shows a character: its attribute's
                                      // foreground as a hex digit (blanks: a space)
    int cursorRow;
    int cursorColumn;
};

// The screen at the end of a run in mode 1, each mention of the rig's folder written `folder`.
Screen screenAfterRun(ProgramRig& rig, int width) {
    writeFile(rig.onDisk("s"), "text");
    rig.typeName(rig.typed("s"));
    rig.typeName(rig.typed("t"));
    EXPECT_EQ(rig.run(), 0);
    Screen screen{{}, {}, rig.display.cursorRow(), rig.display.cursorColumn()};
    const std::string folder = rig.folder.path().string();
    for (int r = 1; r <= ProgramRig::height; ++r) {
        std::string row = rig.display.row(r);
        for (std::size_t at; (at = row.find(folder)) != std::string::npos;)
            row.replace(at, folder.size(), "folder");
        std::string colours;
        for (int c = 1; c <= width; ++c) {
            const bool blank = static_cast<std::size_t>(c) > row.size() || row[c - 1] == ' ';
            colours += blank ? ' ' : "0123456789ABCDEF"[rig.display.attribute(r, c) & 0x0F];
        }
        screen.rows.push_back(row);
        screen.colours.push_back(colours);
    }
    return screen;
}

TEST(MenuResize, TheMenuDrawnAgainStandsAsOneDrawnAtTheNewWidth) {
    // Both prompts with their names fit every width tried, so only the menu breaks; the menu
    // drawn first at each width is taken away whole, however many rows it took there.
    constexpr int narrowest = 47;
    for (const int newWidth : {narrowest, ProgramRig::width}) {
        ProgramRig fresh;
        fresh.columns = newWidth;
        fresh.keyboard.pressFunctionKey(1);
        const Screen expected = screenAfterRun(fresh, newWidth);
        for (int width = narrowest; width <= ProgramRig::width; ++width) {
            if (width == newWidth) continue;
            SCOPED_TRACE(testing::Message() << "from " << width << " to " << newWidth << " columns");
            ProgramRig resized;
            resized.columns = width;
            resized.atMenuWait([&resized, newWidth](MemoryKeyboard& keyboard) {
                resized.display.resizeTo(newWidth, ProgramRig::height);
                keyboard.pressFunctionKey(1);
            });
            const Screen shown = screenAfterRun(resized, newWidth);

            EXPECT_EQ(shown.rows, expected.rows);
            EXPECT_EQ(shown.colours, expected.colours);
            EXPECT_EQ(shown.cursorRow, expected.cursorRow);
            EXPECT_EQ(shown.cursorColumn, expected.cursorColumn);
        }
    }
}

} // namespace
} // namespace qts
