#pragma once

#include "console/Display.h"
#include "console/ScreenModel.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace qts::test {

// A Display that keeps the last frame it was given, for in-process tests to read back.
class MemoryDisplay : public Display {
public:
    using RefreshCallback = std::function<void(const MemoryDisplay&)>;

    void refresh(const ScreenModel& screen, bool now) override;
    void bell() override { ++bells_; }
    std::optional<ScreenSize> shownSize() const override { return shownSize_; }

    // As a terminal resized to `width` x `height`: the console follows at its next chance.
    void resizeTo(int width, int height) { shownSize_ = ScreenSize{width, height}; }

    const ScreenModel& frame() const { return frame_; }
    int refreshes() const { return refreshes_; }          // every refresh, throttled or not
    int immediateRefreshes() const { return immediate_; } // refreshes asked for `now`
    int bells() const { return bells_; }

    // Runs after every refresh, with the new frame in place: the place to press a key at the
    // moment the screen shows something, also while the program never waits.
    void onRefresh(RefreshCallback callback) { onRefresh_ = std::move(callback); }

    // Row r as its W character bytes (CP866), blanks included.
    std::string row(int r) const;
    // The same without the blanks at its end.
    std::string trimmedRow(int r) const;
    // Columns `from` to `to` of row r as character bytes.
    std::string span(int r, int from, int to) const;
    std::uint8_t character(int r, int c) const { return frame_.at(r, c).character; }
    std::uint8_t attribute(int r, int c) const { return frame_.at(r, c).attribute; }

    int cursorRow() const { return frame_.cursorRow; }
    int cursorColumn() const { return frame_.cursorColumn; }
    bool cursorVisible() const { return frame_.cursorVisible; }
    CursorShape cursorShape() const { return frame_.cursorShape; }

private:
    ScreenModel frame_;
    RefreshCallback onRefresh_;
    int refreshes_ = 0;
    int immediate_ = 0;
    int bells_ = 0;
    std::optional<ScreenSize> shownSize_;
};

} // namespace qts::test
