#pragma once

#include "console/Display.h"
#include "console/PcColour.h"
#include "console/ScreenModel.h"
#include "console/StandardStreams.h"
#include "console/ToneQueue.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <source_location>
#include <string_view>
#include <vector>

namespace qts {

// The text screen: W x H cells, the text window rows 1 to H - 1 where printing, line ends
// and scrolling happen, the reserved row H, the cursor with its deferred-wrap column
// W + 1, and the colour pair. With standard output redirected, printed texts go to it
// instead (CR LF line ends, a separate output column) while the other operations still
// act on the screen.
//
// Every byte of a text goes into its cell as it is, 00h to 1Fh included: the display
// shows those as their PC glyphs, so a text never acts as a control code on the screen.
// On redirected output every byte is written unchanged.
//
// Every change of the model is passed on with Display::refresh(screen, false); `flush`
// passes it with `now` set, as the start of a wait for a key must.
class Console {
public:
    // The screen is width x height cells, at least 1 x 2 (the text window needs a row).
    // Whether standard output is redirected is asked once, here, as at the program's start.
    Console(Display& display, StandardStreams& streams, ToneQueue& tones, int width, int height);

    // The operations the program calls. Arguments out of range raise 5.
    void clearScreen();
    // A colour number 0 to 31; any other is "Illegal function call".
    void setForeground(int colour, std::source_location where = std::source_location::current());
    void setForeground(PcColour colour) { setForeground(static_cast<int>(colour)); }
    void printText(std::string_view text);
    void printLine(std::string_view text);
    // `count` one-byte texts of `character`, as that many printText calls would print them,
    // in bulk: the progress bar's bytes when standard output is redirected.
    void printEach(std::uint8_t character, std::int64_t count);
    void moveToColumn(int column, std::source_location where = std::source_location::current());
    void playTone(int frequency, double ticks,
                  std::source_location where = std::source_location::current());

    // The screen itself, for line entry and the error report: these act on the screen
    // model whether or not standard output is redirected.
    int width() const noexcept { return screen_.width; }
    int height() const noexcept { return screen_.height; }
    int row() const noexcept { return row_; }
    int column() const noexcept { return column_; } // 1 to W + 1
    std::uint8_t attribute() const noexcept { return attribute_; }
    int foreground() const noexcept { return foreground_; }
    bool outputRedirected() const noexcept { return outputRedirected_; }
    // Row 1 to H, column 1 to W + 1; anything else raises 5.
    void setCursor(int row, int column,
                   std::source_location where = std::source_location::current());
    void putGlyph(std::uint8_t character);           // deferred wrap, then the cell, column + 1
    void lineEnd();                                  // the screen line end, scrolling the window
    void carriageReturn();                           // column 1 of the same row
    // The next row, scrolling the window on row H - 1; from the reserved row H the cursor
    // is taken to H - 1 first, as the line end does. The column stays.
    void lineFeed();
    // With the current attribute; the cursor stays. Row 1 to H, column 1 to W, else 5.
    void writeCell(int row, int column, std::uint8_t character,
                   std::source_location where = std::source_location::current());
    void bell();
    void showCursor(CursorShape shape);
    void hideCursor();
    void flush();                                    // show the model now
    const ScreenModel& screen() const noexcept { return screen_; }

    // When the display's size differs from the model's (the terminal was resized), the model
    // takes that size. Nothing the program wrote is lost by it: what a smaller size cannot
    // show (the columns on the right, the rows above and below the window) is kept beside
    // the model, and a larger size shows it again, where it stood. The window shows the
    // rows from the top down to the cursor's, which stays on its text; the reserved row is
    // blanked. While rows are kept above, the window scrolls them up out of sight rather
    // than away, up to the rows of the largest window so far. Returns by how many rows the
    // window's content moved up (negative: down, rows kept above came back), or nothing
    // when the size is the same. A text printed from column 1 follows a resize by itself;
    // line entry and the menu call this while they wait.
    std::optional<int> followResize();
    // Blanks every cell from (row, column) to the end of the text window, with the current
    // attribute, and what is kept right of and below those rows; the cursor stays. Rows
    // below 1 count from row 1.
    void blankToEndOfWindow(int row, int column);

private:
    void changed();
    void show(bool now);
    void writeOnScreen(std::string_view text);
    void writeRedirected(std::string_view text, bool withLineEnd);
    void feedLine();
    void scrollWindow();
    void blankRow(int row);
    bool keepsUnshown() const noexcept;
    Cell* keptRight(int row) noexcept;

    Display& display_;
    StandardStreams& streams_;
    ToneQueue& tones_;
    ScreenModel screen_;
    bool outputRedirected_;
    int row_ = 1;
    int column_ = 1;
    int foreground_ = 7;
    int background_ = 0;
    std::uint8_t attribute_ = 0x07;
    std::int64_t outputColumn_ = 1;

    // What the model keeps beyond the terminal's size: every kept row is `keptWidth_` cells
    // wide (the widest screen so far); `keptRight_` holds, row after row of the text window,
    // its cells right of column W; `above_` and `below_` the rows out of the window. At most
    // `keptRows_` text rows in all (the tallest window so far).
    int keptWidth_;
    int keptRows_;
    std::vector<Cell> keptRight_;
    std::deque<std::vector<Cell>> above_;
    std::deque<std::vector<Cell>> below_;
};

} // namespace qts
