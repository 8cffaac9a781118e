#pragma once

#include "console/Console.h"
#include "console/LineEditor.h"

namespace qts {

// The line being entered on the screen. Character k of the line stands k cells after the
// start cell, going on at column 1 of the next row after the last column. The text window
// scrolls when the line or its cursor runs past its bottom row, and the start cell moves up
// with it.
class LineView {
public:
    // The entry starts at the console's cursor; when that stands past the right edge, a
    // blank written there takes the entry to column 1 of the next row.
    explicit LineView(Console& console);

    // Brings the screen up to date with the edit: the cells from the first changed index to
    // the end of the line, blanks over the cells the line lost, then the cursor at its index.
    void show(const LineEditor& editor, const EditEffect& effect);

    // After the console followed a resize that moved the window's content up by `rowsMoved`
    // rows (down when negative): the line is laid out again for the new width from the cell
    // where it began, right after its prompt (at column 1 of the next row while that cell is
    // past the right edge), and everything after it is blanked.
    void relayout(const LineEditor& editor, int rowsMoved);

private:
    struct Place {
        int row;
        int column;
    };

    Place placeOf(int index) const noexcept;
    void scrollToReach(int row);

    Console& console_;
    int startRow_;
    int startColumn_;
    int anchorRow_; // the cell where the entry began, which a narrow width may leave
    int anchorColumn_;
};

} // namespace qts
