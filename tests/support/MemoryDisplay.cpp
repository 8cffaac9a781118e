/*
 * Copies each frame it is given, so the rows read back are those of the latest refresh.
 */
#include "support/MemoryDisplay.h"

namespace qts::test {

void MemoryDisplay::refresh(const ScreenModel& screen, bool now) {
    frame_ = screen;
    ++refreshes_;
    if (now) ++immediate_;
    if (onRefresh_) onRefresh_(*this);
}

std::string MemoryDisplay::row(int r) const { return span(r, 1, frame_.width); }

std::string MemoryDisplay::trimmedRow(int r) const {
    std::string text = row(r);
    // In an all-blank row the search gives npos, and adding 1 wraps to 0: everything is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string MemoryDisplay::span(int r, int from, int to) const {
    std::string text;
    for (int c = from; c <= to; ++c) text += static_cast<char>(frame_.at(r, c).character);
    return text;
}

} // namespace qts::test
