#pragma once

#include "console/Display.h"
#include "console/ScreenModel.h"
#include "codepages/CodePage.h"
#include "platform/TerminalGlyphs.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qts {

// The SGR sequence for a PC attribute byte: foreground (bits 0-3, 8-15 the bright set),
// background (bits 4-6), blink (bit 7). Always a full one, starting with the reset 0.
std::string sgrForAttribute(std::uint8_t attribute);

// Shows the screen model on a terminal with ECMA-48 sequences, on the normal screen so that
// the content stays after the end. Each CP866 byte is written as its glyph in the terminal's
// code page (UTF-8, or a single-byte page with look-alikes), so no cell can act as a control
// code. Only the cells that changed since the last frame shown
// are written, each frame with one write where the terminal takes it whole, auto-wrap off
// while drawing so the bottom-right cell is safe. Frames come at most about 60 a second.
// At the end the terminal's own cursor shape, a visible cursor, auto-wrap and the default
// colours are given back, with the cursor where the model has it.
class TerminalRenderer final : public Display {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Frames closer together than this wait for the next refresh.
    static constexpr std::chrono::milliseconds minFrameInterval{16};

    // `repaintAll` is set from outside (after SIGWINCH) to have the next frame paint every
    // cell; the renderer clears it. `terminalPage` is the code page the terminal shows.
    TerminalRenderer(int fd, std::atomic<bool>& repaintAll,
                     Clock clock = [] { return std::chrono::steady_clock::now(); },
                     CodePage terminalPage = CodePage::Utf8);
    ~TerminalRenderer() override;
    TerminalRenderer(const TerminalRenderer&) = delete;
    TerminalRenderer& operator=(const TerminalRenderer&) = delete;

    void refresh(const ScreenModel& screen, bool now) override;
    void bell() override;
    std::optional<ScreenSize> shownSize() const override { return terminalSize_; }

    // When a repaint is asked for (after SIGWINCH): the last frame shown, painted again whole
    // for the terminal's size now, the cursor where the model had it. For a main flow that
    // waits for a key and so has nothing new to show.
    void repaintResized();

private:
    void paint(const ScreenModel& screen);
    void paintCells(const ScreenModel& screen, bool all);
    void moveTo(int row, int column);
    void writeAll(std::string_view bytes);

    int fd_;
    std::atomic<bool>& repaintAll_;
    Clock clock_;
    TerminalGlyphs glyphs_;

    std::optional<ScreenModel> shown_;      // the last frame written, the cursor as placed
    int modelCursorRow_ = 1;                // and its cursor in the model, which may lie
    int modelCursorColumn_ = 1;             // outside a terminal smaller than the model
    std::optional<bool> cursorShown_;       // the terminal's cursor, as last set
    std::optional<CursorShape> shapeShown_;
    std::chrono::steady_clock::time_point lastFrame_{};
    int visibleRows_ = 0; // the part of the model that fits the terminal now
    int visibleColumns_ = 0;
    std::optional<ScreenSize> terminalSize_; // as found at the last whole repaint

    // Within a frame: where the terminal's cursor stands (0 when unknown), the SGR in force.
    int row_ = 0;
    int column_ = 0;
    int attribute_ = -1;
    std::string frame_;
};

} // namespace qts
