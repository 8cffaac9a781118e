#pragma once

#include <cstdint>
#include <vector>

namespace qts {

// One screen cell: a CP866 character byte and a PC attribute byte
// (bits 0-3 foreground, 4-6 background, 7 blink).
struct Cell {
    std::uint8_t character = 0x20;
    std::uint8_t attribute = 0x07;
    bool operator==(const Cell&) const = default;
};

// The cursor's look while it is shown: a thin line at the bottom of the cell (overwrite)
// or the lower half of the cell (insert).
enum class CursorShape { Thin, Half };

// The screen as the program sees it: W x H cells, rows and columns counted from 1, and the
// visible cursor. `cursorColumn` is 1 to W: the console keeps its deferred-wrap column
// W + 1 to itself and shows the cursor in column W then.
struct ScreenModel {
    int width = 80;
    int height = 25;
    std::vector<Cell> cells = std::vector<Cell>(80 * 25);
    int cursorRow = 1;
    int cursorColumn = 1;
    bool cursorVisible = false;
    CursorShape cursorShape = CursorShape::Thin;

    ScreenModel() = default;
    ScreenModel(int w, int h) : width(w), height(h), cells(static_cast<std::size_t>(w) * h) {}

    Cell& at(int row, int column) { return cells[static_cast<std::size_t>(row - 1) * width + (column - 1)]; }
    const Cell& at(int row, int column) const {
        return cells[static_cast<std::size_t>(row - 1) * width + (column - 1)];
    }
};

} // namespace qts
