#include "dialogue/ProgressBar.h"

#include <algorithm>
#include <string>

namespace qts {

std::int64_t ProgressBar::firstPositionOf(int c, std::int64_t sourceSize) noexcept {
    // column(p) >= c  <=>  steps * p >= (c - 1) * S  <=>  p >= ceil((c - 1) * S / steps)
    const auto need = static_cast<unsigned __int128>(c - 1) * sourceSize;
    auto p = static_cast<std::int64_t>((need + steps - 1) / steps);
    return p < 1 ? 1 : p;
}

void ProgressBar::drawEmpty() {
    const int shown = console_.outputRedirected() ? cells : std::min(cells, console_.width());
    console_.printText(std::string(static_cast<std::size_t>(shown), static_cast<char>(cellGlyph)));
}

// What painting the bar byte by byte would leave: on the screen, each column that some
// byte of the block paints is painted again in the colour in force, the cursor behind the
// last one; with standard output redirected, one bar byte per converted byte, and the
// screen's cursor moved to the last column, where the moves that stay on the screen would
// leave it. A screen narrower than the bar shows the columns it has.
void ProgressBar::show(std::int64_t first, std::int64_t last, std::int64_t sourceSize) {
    const int width = console_.width();
    const int lastColumn = std::min(column(last, sourceSize), width);
    if (console_.outputRedirected()) {
        console_.moveToColumn(lastColumn);
        console_.printEach(cellGlyph, last - first + 1);
        return;
    }
    const std::string cell(1, static_cast<char>(cellGlyph));
    for (int c = column(first, sourceSize); c <= lastColumn; ++c) {
        if (column(std::max(first, firstPositionOf(c, sourceSize)), sourceSize) != c)
            continue; // no byte of this block paints column c (small sources skip columns)
        console_.moveToColumn(c);
        console_.printText(cell);
    }
}

} // namespace qts
