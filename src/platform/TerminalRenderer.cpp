/*
 * Draws screen models by comparing each with the last one written and sending the difference.
 * refresh() drops frames that come too soon and repaintResized() replays the last one; both lead
 * to paint(), which decides between a whole and a partial frame, collects the sequences in frame_,
 * hands them to writeAll() together and then records the model in shown_. The tracked cursor
 * position and attribute hold within one frame, while cursor visibility and shape carry over
 * between frames until a whole repaint forgets them.
 */
#include "platform/TerminalRenderer.h"

#include "platform/Terminal.h"
#include "posix/WriteFully.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <type_traits>

namespace qts {

namespace {

static_assert(sizeof(Cell) == 2 && std::is_trivially_copyable_v<Cell>,
              "frames are compared and copied as bytes");

// PC colour order (blue before red) to ANSI order (red before blue).
constexpr int ansiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Digits go into the buffer last first and are then appended in reverse; the do loop makes 0 give
// one digit. `n` must not be negative.
void appendNumber(std::string& out, int n) {
    char digits[12];
    int len = 0;
    do {
        digits[len++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (len > 0) out += digits[--len];
}

// For 1Eh the foreground is 14, bright, with colour 6 mapped to 3, so 93; the background is 1,
// mapped to 4, so 44: ESC[0;93;44m.
void appendSgr(std::string& out, std::uint8_t attribute) {
    const int foreground = attribute & 0x0F;
    const int background = (attribute >> 4) & 0x07;
    out += "\x1b[0;";
    appendNumber(out, (foreground & 8 ? 90 : 30) + ansiColour[foreground & 7]);
    out += ';';
    appendNumber(out, 40 + ansiColour[background]);
    if (attribute & 0x80) out += ";5";
    out += 'm';
}

} // namespace

std::string sgrForAttribute(std::uint8_t attribute) {
    std::string sgr;
    appendSgr(sgr, attribute);
    return sgr;
}

TerminalRenderer::TerminalRenderer(int fd, std::atomic<bool>& repaintAll, Clock clock,
                                   CodePage terminalPage)
    : fd_(fd), repaintAll_(repaintAll), clock_(std::move(clock)), glyphs_(terminalPage) {
    frame_.reserve(64 * 1024);
}

TerminalRenderer::~TerminalRenderer() {
    if (!shown_) return;
    frame_.clear();
    row_ = column_ = 0;
    moveTo(shown_->cursorRow, shown_->cursorColumn);
    frame_ += Terminal::screenModesReset;
    writeAll(frame_);
}

void TerminalRenderer::refresh(const ScreenModel& screen, bool now) {
    // A dropped frame leaves shown_ as it was, so the next one painted is compared with what was
    // really written.
    if (!now && shown_ && clock_() - lastFrame_ < minFrameInterval) return;
    paint(screen);
}

void TerminalRenderer::bell() { writeAll("\a"); }

void TerminalRenderer::repaintResized() {
    if (!shown_ || !repaintAll_.load()) return;
    // A copy, since paint() overwrites shown_ while reading its argument; the model's cursor
    // replaces the clamped one, as a larger terminal may now have room for it.
    ScreenModel last = *shown_;
    last.cursorRow = modelCursorRow_;
    last.cursorColumn = modelCursorColumn_;
    paint(last);
}

void TerminalRenderer::paint(const ScreenModel& screen) {
    // The exchange comes before the size is read, so a resize arriving after it sets the flag
    // again for the next frame.
    const bool all = !shown_ || repaintAll_.exchange(false) || shown_->width != screen.width ||
                     shown_->height != screen.height;
    frame_.clear();
    row_ = column_ = 0;
    attribute_ = -1;

    if (all) {
        // After a stop the terminal's cursor is its own again: shown, in its own shape.
        cursorShown_.reset();
        shapeShown_.reset();
        visibleRows_ = screen.height;
        visibleColumns_ = screen.width;
        winsize size{};
        if (::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
            // An 80 x 25 model on a terminal of 100 columns and 20 rows shows 80 columns and 20
            // rows.
            visibleRows_ = std::min<int>(visibleRows_, size.ws_row);
            visibleColumns_ = std::min<int>(visibleColumns_, size.ws_col);
            terminalSize_ = ScreenSize{size.ws_col, size.ws_row};
        }
    }

    const bool cellsChanged =
        all || std::memcmp(shown_->cells.data(), screen.cells.data(),
                           screen.cells.size() * sizeof(Cell)) != 0;
    if (cellsChanged) {
        // The cursor would run across the screen while the cells are drawn.
        if (cursorShown_.value_or(true)) {
            frame_ += "\x1b[?25l";
            cursorShown_ = false;
        }
        frame_ += "\x1b[?7l";
        // The reset precedes the erase because many terminals fill erased cells with the current
        // background.
        if (all) frame_ += "\x1b[0m\x1b[H\x1b[2J"; // what a resize left beside the model goes
        paintCells(screen, all);
        frame_ += "\x1b[?7h";
    }

    const int cursorRow = std::clamp(screen.cursorRow, 1, visibleRows_);
    const int cursorColumn = std::clamp(screen.cursorColumn, 1, visibleColumns_);
    // Without a shown_ frame cellsChanged is true, so shown_ is not read here.
    if (cellsChanged || cursorRow != shown_->cursorRow || cursorColumn != shown_->cursorColumn)
        moveTo(cursorRow, cursorColumn);
    if (screen.cursorVisible && shapeShown_ != screen.cursorShape) {
        frame_ += screen.cursorShape == CursorShape::Thin ? "\x1b[4 q" : "\x1b[2 q";
        shapeShown_ = screen.cursorShape;
    }
    if (cursorShown_ != screen.cursorVisible) {
        frame_ += screen.cursorVisible ? "\x1b[?25h" : "\x1b[?25l";
        cursorShown_ = screen.cursorVisible;
    }

    // Stored before the early return: with 20 visible rows a move from row 22 to 24 clamps to 20
    // both times and writes nothing, yet repaintResized() needs the new row.
    modelCursorRow_ = screen.cursorRow;
    modelCursorColumn_ = screen.cursorColumn;
    if (frame_.empty()) return; // nothing changed: nothing written, the throttle untouched
    writeAll(frame_);
    lastFrame_ = clock_();
    if (shown_ && shown_->width == screen.width && shown_->height == screen.height) {
        std::memcpy(shown_->cells.data(), screen.cells.data(), screen.cells.size() * sizeof(Cell));
        shown_->cursorRow = cursorRow;
        shown_->cursorColumn = cursorColumn;
        shown_->cursorVisible = screen.cursorVisible;
        shown_->cursorShape = screen.cursorShape;
    } else {
        shown_ = screen;
        shown_->cursorRow = cursorRow;
        shown_->cursorColumn = cursorColumn;
    }
}

void TerminalRenderer::paintCells(const ScreenModel& screen, bool all) {
    for (int row = 1; row <= visibleRows_; ++row) {
        const Cell* now = &screen.at(row, 1);
        const Cell* before = all ? nullptr : &shown_->at(row, 1);
        if (before && std::memcmp(now, before, screen.width * sizeof(Cell)) == 0) continue;
        for (int column = 1; column <= visibleColumns_; ++column) {
            const Cell cell = now[column - 1];
            if (before && cell == before[column - 1]) continue;
            // Neighbouring changed cells need one move: after column 5 is written column_ is 6, so
            // a change there follows directly, while one in column 8 moves first.
            if (row != row_ || column != column_) moveTo(row, column);
            if (cell.attribute != attribute_) {
                appendSgr(frame_, cell.attribute);
                attribute_ = cell.attribute;
            }
            frame_ += glyphs_.of(cell.character);
            // With auto-wrap off the cursor stays on the last column; be explicit after it.
            column_ = column < visibleColumns_ ? column + 1 : 0;
        }
    }
}

void TerminalRenderer::moveTo(int row, int column) {
    frame_ += "\x1b[";
    appendNumber(frame_, row);
    frame_ += ';';
    appendNumber(frame_, column);
    frame_ += 'H';
    row_ = row;
    column_ = column;
}

void TerminalRenderer::writeAll(std::string_view bytes) {
    // A terminal that refuses the bytes has gone: nothing more can be shown.
    writeFully(fd_, bytes.data(), bytes.size());
}

} // namespace qts
