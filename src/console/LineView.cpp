#include "console/LineView.h"

#include <algorithm>

namespace qts {

LineView::LineView(Console& console) : console_(console) {
    if (console_.column() > console_.width()) {
        console_.putGlyph(' ');
        console_.setCursor(console_.row(), 1);
    }
    startRow_ = console_.row();
    startColumn_ = console_.column();
    anchorRow_ = startRow_;
    anchorColumn_ = startColumn_;
}

LineView::Place LineView::placeOf(int index) const noexcept {
    const int offset = startColumn_ - 1 + index;
    return {startRow_ + offset / console_.width(), offset % console_.width() + 1};
}

void LineView::scrollToReach(int row) {
    const int bottom = console_.height() - 1;
    for (; row > bottom; --row) {
        console_.setCursor(bottom, 1);
        console_.lineFeed();
        --startRow_;
        --anchorRow_;
    }
}

void LineView::relayout(const LineEditor& editor, int rowsMoved) {
    anchorRow_ -= rowsMoved;
    // Where the entry began, when the width has room for it: after its prompt again.
    startRow_ = anchorRow_;
    startColumn_ = anchorColumn_;
    if (startColumn_ > console_.width()) {
        ++startRow_;
        startColumn_ = 1;
    }
    // The entry is the last thing on the screen: what follows it is what the old width left.
    console_.blankToEndOfWindow(startRow_, startColumn_);
    EditEffect whole;
    whole.firstChanged = 0;
    whole.oldLength = editor.length();
    show(editor, whole);
}

void LineView::show(const LineEditor& editor, const EditEffect& effect) {
    const int first = effect.firstChanged;
    const int end = std::max(editor.length(), effect.oldLength);
    const bool cellsChanged = first != EditEffect::unchanged && first < end;

    int lowestRow = placeOf(editor.cursor()).row;
    if (cellsChanged) lowestRow = std::max(lowestRow, placeOf(end - 1).row);
    scrollToReach(lowestRow);

    if (cellsChanged) {
        const std::string_view line = editor.line();
        for (int index = first; index < end; ++index) {
            const Place place = placeOf(index);
            // A line longer than the whole text window has lost its head above row 1.
            if (place.row < 1) continue;
            const auto character = index < editor.length()
                                       ? static_cast<std::uint8_t>(line[index])
                                       : std::uint8_t{' '};
            console_.writeCell(place.row, place.column, character);
        }
    }

    const Place cursor = placeOf(editor.cursor());
    console_.setCursor(std::max(cursor.row, 1), cursor.column);
}

} // namespace qts
