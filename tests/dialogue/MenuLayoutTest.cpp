#include "support/ProgramRig.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace qts {
namespace {

using test::ProgramRig;
using test::sampleBytes;
using test::writeFile;

constexpr std::array<std::string_view, 4> entries{"F1: Dos => Win", "F2: Win => Dos",
                                                  "F3: Dos => Koi-8", "F4: Koi-8 => Dos"};

// The menu's rows as a run left them: from the row that starts with F1 to the empty row.
std::vector<std::string> menuRows(const test::MemoryDisplay& display) {
    std::vector<std::string> rows;
    int r = 1;
    while (r < display.frame().height && display.trimmedRow(r).rfind("F1: ", 0) != 0) ++r;
    for (; r < display.frame().height && !display.trimmedRow(r).empty(); ++r)
        rows.push_back(display.trimmedRow(r));
    return rows;
}

// However narrow the screen, as long as an entry fits a row: each entry whole on one row, in
// order, three blanks between entries on a row, as many entries on a row as fit it; 70
// columns and more: the menu's one row (69: without its last blank).
TEST(MenuLayout, PartsNoEntryOnAScreenOfAnyWidth) {
    for (int width = 16; width <= 80; ++width) {
        ProgramRig rig;
        rig.columns = width;
        writeFile(rig.onDisk("a.txt"), sampleBytes(100));
        rig.typeName(rig.typed("a.txt"));
        rig.typeName(rig.typed("b.txt"));
        rig.keyboard.pressFunctionKey(1);
        ASSERT_EQ(rig.run(), 0) << width;

        const std::vector<std::string> rows = menuRows(rig.display);
        std::string joined;
        for (const std::string& row : rows) {
            EXPECT_LE(static_cast<int>(row.size()), width) << width;
            joined += (joined.empty() ? "" : "   ") + row;
        }
        EXPECT_EQ(joined, "F1: Dos => Win   F2: Win => Dos   F3: Dos => Koi-8   F4: Koi-8 => Dos")
            << "at " << width << " columns";
        for (const std::string& row : rows)
            EXPECT_TRUE(row.rfind("F", 0) == 0) << "at " << width << " columns: " << row;
        const std::size_t expectedRows = width >= 69 ? 1 : width >= 35 ? 2 : width >= 31 ? 3 : 4;
        EXPECT_EQ(rows.size(), expectedRows) << width;
    }
}

} // namespace
} // namespace qts
