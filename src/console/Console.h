#pragma once

#include "console/Display.h"
#include "console/ScreenModel.h"
#include "console/StandardStreams.h"
#include "console/ToneQueue.h"

#include <cstdint>
#include <source_location>
#include <string_view>

namespace qts {

// The text screen: W x H cells, the text window rows 1 to H - 1 where printing, line ends
// and scrolling happen, the reserved row H, the cursor with its deferred-wrap column
// W + 1, and the colour pair. With standard output redirected, printed texts go to it
// instead (CR LF line ends, a separate output column) while the other operations still
// act on the screen.
class Console {
public:
    Console(Display& display, StandardStreams& streams, ToneQueue& tones, int width, int height);

    // The operations the program calls. Arguments out of range raise 5.
    void clearScreen();
    void setForeground(int colour, std::source_location where = std::source_location::current());
    void printText(std::string_view text);
    void printLine(std::string_view text);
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
    void setCursor(int row, int column);             // column 1 to W + 1
    void putGlyph(std::uint8_t character);           // deferred wrap, then the cell, column + 1
    void lineEnd();                                  // the screen line end, scrolling the window
    void carriageReturn();                           // column 1 of the same row
    void lineFeed();                                 // next row, scrolling the window on row H - 1
    void writeCell(int row, int column, std::uint8_t character); // with the current attribute
    void bell();
    void showCursor(CursorShape shape);
    void hideCursor();
    void flush();                                    // show the model now
    const ScreenModel& screen() const noexcept { return screen_; }

private:
    void changed();
    void writeRedirected(std::string_view text, bool withLineEnd);

    Display& display_;
    StandardStreams& streams_;
    ToneQueue& tones_;
    ScreenModel screen_;
    int row_ = 1;
    int column_ = 1;
    int foreground_ = 7;
    int background_ = 0;
    std::uint8_t attribute_ = 0x07;
    int outputColumn_ = 1;
};

} // namespace qts
