#include "console/Console.h"

#include "errors/ErrorMessages.h"
#include "errors/RunTimeError.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qts {

namespace {

constexpr std::uint8_t blank = 0x20;
constexpr std::array<std::uint8_t, 2> crLf{0x0D, 0x0A};

// The PC timer's input clock, whose divisor sets the tone's pitch.
constexpr int timerClock = 1193180;
// A tone's duration is counted in units of 1/22 clock tick, and each unit lasts one and a
// half timer periods (the halves dropped over the whole count): a tick is 33 periods. Both
// counts are 16-bit.
constexpr double unitsPerTick = 22.0;
constexpr std::uint32_t largestCount = 65535;

std::uint32_t periodsOfUnits(std::uint32_t units) noexcept {
    return std::min(units + units / 2, largestCount);
}

std::uint8_t attributeOf(int foreground, int background) noexcept {
    int a = (background % 8) * 16 + foreground % 16;
    if (foreground >= 16) a += 128;
    return static_cast<std::uint8_t>(a);
}

// The text window needs a row above the reserved one; a smaller terminal is treated as a
// terminal that shrank after the start: the model keeps its size.
ScreenModel blankScreen(int width, int height) {
    return ScreenModel(std::max(width, 1), std::max(height, 2));
}

std::span<const std::uint8_t> bytesOf(std::string_view text) noexcept {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

Console::Console(Display& display, StandardStreams& streams, ToneQueue& tones, int width,
                 int height)
    : display_(display), streams_(streams), tones_(tones),
      screen_(blankScreen(width, height)),
      outputRedirected_(streams.outputRedirected()), keptWidth_(screen_.width),
      keptRows_(screen_.height - 1) {}

void Console::clearScreen() {
    std::fill(screen_.cells.begin(), screen_.cells.end(), Cell{blank, attribute_});
    std::fill(keptRight_.begin(), keptRight_.end(), Cell{blank, attribute_});
    above_.clear();
    below_.clear();
    row_ = 1;
    column_ = 1;
    changed();
}

void Console::setForeground(int colour, std::source_location where) {
    if (colour < 0 || colour > 31) throw RunTimeError(err::IllegalFunctionCall, where);
    foreground_ = colour;
    attribute_ = attributeOf(foreground_, background_);
}

void Console::printText(std::string_view text) {
    if (outputRedirected_) {
        writeRedirected(text, false);
        return;
    }
    if (column_ == 1) followResize();
    writeOnScreen(text);
    changed();
}

void Console::printLine(std::string_view text) {
    if (outputRedirected_) {
        writeRedirected(text, true);
        return;
    }
    if (column_ == 1) followResize();
    writeOnScreen(text);
    feedLine();
    changed();
}

void Console::printEach(std::uint8_t character, std::int64_t count) {
    if (!outputRedirected_) {
        const char text[1] = {static_cast<char>(character)};
        for (std::int64_t i = 0; i < count; ++i) printText({text, 1});
        return;
    }
    // A one-byte text starts a new line only when the previous one filled column W, so the
    // stream is rows of bar bytes up to column W with CR LF between them.
    std::array<std::uint8_t, 64 * 1024> chunk;
    std::size_t used = 0;
    while (count > 0) {
        if (chunk.size() - used < 3) { // room for a line end and one byte
            streams_.writeOutput({chunk.data(), used});
            used = 0;
        }
        if (outputColumn_ > 1 && outputColumn_ > screen_.width) {
            chunk[used++] = '\r';
            chunk[used++] = '\n';
            outputColumn_ = 1;
        }
        const std::int64_t room = std::max<std::int64_t>(1, screen_.width - outputColumn_ + 1);
        const auto n = static_cast<std::size_t>(
            std::min<std::int64_t>({count, room, static_cast<std::int64_t>(chunk.size() - used)}));
        std::fill_n(chunk.data() + used, n, character);
        used += n;
        outputColumn_ += static_cast<std::int64_t>(n);
        count -= static_cast<std::int64_t>(n);
    }
    if (used > 0) streams_.writeOutput({chunk.data(), used});
}

void Console::moveToColumn(int column, std::source_location where) {
    if (column < 1 || column > screen_.width) throw RunTimeError(err::IllegalFunctionCall, where);
    column_ = column;
    changed();
}

void Console::playTone(int frequency, double ticks, std::source_location where) {
    if (frequency < 37 || frequency > 32767 || !(ticks >= 0.0 && ticks < 65536.0))
        throw RunTimeError(err::IllegalFunctionCall, where);
    if (ticks == 0.0) {
        tones_.silence();
        return;
    }
    const auto units = static_cast<std::uint32_t>(
        std::min(std::round(unitsPerTick * ticks), static_cast<double>(largestCount)));
    tones_.play(static_cast<std::uint16_t>(timerClock / frequency), periodsOfUnits(units));
}

void Console::setCursor(int row, int column, std::source_location where) {
    if (row < 1 || row > screen_.height || column < 1 || column > screen_.width + 1)
        throw RunTimeError(err::IllegalFunctionCall, where);
    row_ = row;
    column_ = column;
    changed();
}

void Console::putGlyph(std::uint8_t character) {
    if (column_ > screen_.width) feedLine();
    screen_.at(row_, column_) = Cell{character, attribute_};
    ++column_;
    changed();
}

void Console::lineEnd() {
    feedLine();
    changed();
}

void Console::carriageReturn() {
    column_ = 1;
    changed();
}

void Console::lineFeed() {
    const int column = column_;
    feedLine();
    column_ = column;
    changed();
}

void Console::writeCell(int row, int column, std::uint8_t character, std::source_location where) {
    if (row < 1 || row > screen_.height || column < 1 || column > screen_.width)
        throw RunTimeError(err::IllegalFunctionCall, where);
    screen_.at(row, column) = Cell{character, attribute_};
    changed();
}

void Console::bell() { display_.bell(); }

void Console::showCursor(CursorShape shape) {
    screen_.cursorVisible = true;
    screen_.cursorShape = shape;
    changed();
}

void Console::hideCursor() {
    screen_.cursorVisible = false;
    changed();
}

void Console::flush() { show(true); }

std::optional<int> Console::followResize() {
    const std::optional<ScreenSize> shown = display_.shownSize();
    if (!shown) return std::nullopt;
    const ScreenModel sized = blankScreen(shown->width, shown->height);
    if (sized.width == screen_.width && sized.height == screen_.height) return std::nullopt;
    // Blanks in the colour pair of the moment, as the blanks that clearing makes.
    const Cell blankCell{blank, attribute_};
    const int width = std::max(keptWidth_, sized.width);
    const int windowRows = sized.height - 1;

    // Every text row the model holds, whole: above the window, in it, below it.
    std::vector<std::vector<Cell>> rows;
    rows.reserve(above_.size() + static_cast<std::size_t>(screen_.height - 1) + below_.size());
    for (std::vector<Cell>& row : above_) rows.push_back(std::move(row));
    const int hidden = keptWidth_ - screen_.width;
    for (int r = 1; r <= screen_.height - 1; ++r) {
        std::vector<Cell> row(&screen_.at(r, 1), &screen_.at(r, 1) + screen_.width);
        if (hidden > 0) row.insert(row.end(), keptRight(r), keptRight(r) + hidden);
        rows.push_back(std::move(row));
    }
    for (std::vector<Cell>& row : below_) rows.push_back(std::move(row));
    for (std::vector<Cell>& row : rows) row.resize(static_cast<std::size_t>(width), blankCell);

    // The window from the top down to the cursor's row, as far as it reaches.
    const int cursorRow = static_cast<int>(above_.size()) + std::min(row_, screen_.height - 1);
    const int top = std::max(0, cursorRow - windowRows);
    const int moved = top - static_cast<int>(above_.size());
    const bool onReservedRow = row_ == screen_.height;

    ScreenModel next = sized;
    std::fill(next.cells.begin(), next.cells.end(), blankCell);
    next.cursorVisible = screen_.cursorVisible;
    next.cursorShape = screen_.cursorShape;
    std::vector<Cell> right(static_cast<std::size_t>(windowRows) *
                                static_cast<std::size_t>(width - next.width),
                            blankCell);
    above_.clear();
    below_.clear();
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        std::vector<Cell>& row = rows[static_cast<std::size_t>(i)];
        if (i < top) {
            above_.push_back(std::move(row));
        } else if (i < top + windowRows) {
            const int r = i - top + 1;
            std::copy_n(row.begin(), next.width, &next.at(r, 1));
            std::copy(row.begin() + next.width, row.end(),
                      right.begin() + static_cast<std::ptrdiff_t>(r - 1) * (width - next.width));
        } else {
            below_.push_back(std::move(row));
        }
    }
    screen_ = std::move(next);
    keptRight_ = std::move(right);
    keptWidth_ = width;
    keptRows_ = std::max(keptRows_, windowRows);
    row_ = onReservedRow ? screen_.height : std::max(1, cursorRow - top);
    column_ = std::min(column_, screen_.width + 1);
    changed();
    return moved;
}

void Console::blankToEndOfWindow(int row, int column) {
    const int last = screen_.height - 1;
    if (row < 1) {
        row = 1;
        column = 1;
    }
    for (int r = row; r <= last; ++r) {
        for (int c = r == row ? column : 1; c <= screen_.width; ++c)
            screen_.at(r, c) = Cell{blank, attribute_};
        if (keptWidth_ > screen_.width)
            std::fill_n(keptRight(r), keptWidth_ - screen_.width, Cell{blank, attribute_});
    }
    below_.clear();
    changed();
}

void Console::changed() { show(false); }

void Console::show(bool now) {
    screen_.cursorRow = row_;
    screen_.cursorColumn = std::min(column_, screen_.width);
    display_.refresh(screen_, now);
}

// The fit rule, then the bytes row by row: each stretch that fits the rest of the row goes in
// as one block, and a full row is ended only when a further byte comes.
void Console::writeOnScreen(std::string_view text) {
    const int w = screen_.width;
    if (text.empty()) return;
    if (column_ > 1 && text.size() > static_cast<std::size_t>(w - column_ + 1)) feedLine();
    while (!text.empty()) {
        if (column_ > w) feedLine();
        const std::size_t n = std::min(text.size(), static_cast<std::size_t>(w - column_ + 1));
        Cell* cell = &screen_.at(row_, column_);
        for (std::size_t i = 0; i < n; ++i)
            cell[i] = Cell{static_cast<std::uint8_t>(text[i]), attribute_};
        column_ += static_cast<int>(n);
        text.remove_prefix(n);
    }
}

// Redirected output has its own column and no deferred wrap: the fit rule alone breaks lines,
// and always before a text, never inside it.
void Console::writeRedirected(std::string_view text, bool withLineEnd) {
    const auto size = static_cast<std::int64_t>(text.size());
    if (size > 0 && outputColumn_ > 1 && size > screen_.width - outputColumn_ + 1) {
        streams_.writeOutput(crLf);
        outputColumn_ = 1;
    }
    if (!text.empty()) {
        streams_.writeOutput(bytesOf(text));
        outputColumn_ += size;
    }
    if (withLineEnd) {
        streams_.writeOutput(crLf);
        outputColumn_ = 1;
    }
}

// The line end: column 1; from the reserved row back into the window first; down one row, or
// on the window's last row a scroll of the window.
void Console::feedLine() {
    const int h = screen_.height;
    column_ = 1;
    if (row_ == h) row_ = h - 1;
    if (row_ < h - 1)
        ++row_;
    else
        scrollWindow();
}

void Console::scrollWindow() {
    const auto w = static_cast<std::size_t>(screen_.width);
    const auto windowRows = static_cast<std::size_t>(screen_.height - 1);
    if (keepsUnshown()) {
        // The top row goes up out of sight, kept while there is room for it; the window moves
        // down over the first row below it, which the scroll blanks.
        const auto hidden = static_cast<std::size_t>(keptWidth_ - screen_.width);
        std::vector<Cell> top(&screen_.at(1, 1), &screen_.at(1, 1) + w);
        top.insert(top.end(), keptRight_.begin(),
                   keptRight_.begin() + static_cast<std::ptrdiff_t>(hidden));
        above_.push_back(std::move(top));
        if (!below_.empty()) below_.pop_front();
        while (above_.size() + windowRows + below_.size() > static_cast<std::size_t>(keptRows_))
            above_.pop_front();
        if (hidden > 0) {
            std::copy(keptRight_.begin() + static_cast<std::ptrdiff_t>(hidden), keptRight_.end(),
                      keptRight_.begin());
            std::fill_n(keptRight(screen_.height - 1), hidden, Cell{blank, attribute_});
        }
    }
    auto first = screen_.cells.begin();
    std::copy(first + static_cast<std::ptrdiff_t>(w),
              first + static_cast<std::ptrdiff_t>(w * windowRows), first);
    blankRow(screen_.height - 1);
}

bool Console::keepsUnshown() const noexcept {
    return keptWidth_ > screen_.width || keptRows_ > screen_.height - 1 || !above_.empty() ||
           !below_.empty();
}

Cell* Console::keptRight(int row) noexcept {
    return keptRight_.data() +
           static_cast<std::ptrdiff_t>(row - 1) * (keptWidth_ - screen_.width);
}

void Console::blankRow(int row) {
    Cell* cell = &screen_.at(row, 1);
    std::fill(cell, cell + screen_.width, Cell{blank, attribute_});
}

} // namespace qts
