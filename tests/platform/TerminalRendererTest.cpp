/*
 * Feeds screen models to a TerminalRenderer and checks the bytes it writes by playing them back
 * through ScreenReader, a small terminal that notes which glyph and colour went to which cell. The
 * fixture joins the two with a pipe: show() refreshes the renderer, drains the pipe and returns a
 * reader that has seen that frame alone. Since the renderer keeps its state between calls, the
 * order of the frames in a test matters. Time comes from now_, so throttling is tested without
 * sleeping, and the last test uses a pseudo-terminal because a pipe has no window size.
 */
#include "platform/TerminalRenderer.h"

#include "codepages/Cp866.h"
#include "codepages/Utf8.h"
#include "platform/Terminal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qts {
namespace {

using namespace std::chrono_literals;

// Reads the renderer's bytes back as a terminal would: cursor moves, SGR and the text
// between them. Fails the test on a control byte inside the text, or text written while
// auto-wrap is on.
struct ScreenReader {
    struct Written {
        std::string glyph;
        std::string sgr;
    };
    // Holds what was written, not what is visible: a cell the frame skipped has no entry, so the
    // size counts the distinct cells painted.
    std::map<std::pair<int, int>, Written> cells; // (row, column) -> what went there
    std::vector<std::string> sequences;
    int row = 1;
    int column = 1;
    std::string sgr;
    // Starts as on in each new reader, so a frame that writes text must switch auto-wrap off
    // itself first.
    bool autowrap = true;

    // The ASSERT macros return from this function only; the calling test goes on with the cells
    // read so far.
    void read(const std::string& bytes) {
        for (std::size_t i = 0; i < bytes.size();) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            if (b == 0x1B) {
                ASSERT_LT(i + 1, bytes.size());
                ASSERT_EQ(bytes[i + 1], '[') << "only CSI sequences are expected";
                // The search for the final byte (40h to 7Eh) starts past the '[', which is 5Bh and
                // would itself count as one.
                std::size_t end = i + 2;
                while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E)) ++end;
                ASSERT_LT(end, bytes.size()) << "unterminated sequence";
                control(bytes.substr(i, end - i + 1));
                i = end + 1;
                continue;
            }
            ASSERT_FALSE(b < 0x20 || b == 0x7F) << "control byte " << int(b) << " in cell text";
            // The lead byte gives the length of the UTF-8 character: E2h, for example, is below
            // F0h but not below E0h, so three bytes make one cell.
            const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            EXPECT_FALSE(autowrap) << "text written with auto-wrap on";
            cells[{row, column}] = {bytes.substr(i, length), sgr};
            ++column;
            i += length;
        }
    }

    void control(const std::string& seq) {
        sequences.push_back(seq);
        const char final = seq.back();
        // Drops the ESC and '[' in front and the final byte behind: "\x1b[3;7H" has six bytes, so
        // three are left, "3;7".
        const std::string params = seq.substr(2, seq.size() - 3);
        if (final == 'H' && params.empty()) {
            row = column = 1;
        } else if (final == 'H') {
            const auto semicolon = params.find(';');
            row = std::stoi(params.substr(0, semicolon));
            column = std::stoi(params.substr(semicolon + 1));
        } else if (final == 'm') {
            // The newest sequence replaces the one before instead of adding to it, which fits
            // because sgrForAttribute starts each with a reset (0).
            sgr = seq;
        } else if (seq == "\x1b[?7l") {
            autowrap = false;
        } else if (seq == "\x1b[?7h") {
            autowrap = true;
        }
    }

    bool saw(const std::string& seq) const {
        for (const auto& s : sequences)
            if (s == seq) return true;
        return false;
    }
};

std::string utf8Of(std::uint8_t byte) {
    std::string s;
    appendUtf8(s, cp866ToUnicode(byte));
    return s;
}

// The pipe is widened because the test thread writes a whole frame before it reads any of it; a
// full pipe would block it for good. The read end is non-blocking so that written() stops at an
// empty pipe instead of waiting.
class TerminalRendererTest : public ::testing::Test {
protected:
    TerminalRendererTest() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        readEnd_ = fds[0];
        writeEnd_ = fds[1];
        ::fcntl(readEnd_, F_SETFL, O_NONBLOCK);
        ::fcntl(writeEnd_, F_SETPIPE_SZ, 1 << 20);
    }
    ~TerminalRendererTest() override {
        // The renderer writes its closing sequences when it ends, so it has to go before the pipe
        // is closed.
        renderer_.reset();
        ::close(readEnd_);
        ::close(writeEnd_);
    }

    // Built at first use and then kept, so later frames are compared with earlier ones. The clock
    // it is given returns now_, which moves only when a test moves it.
    TerminalRenderer& renderer() {
        if (!renderer_)
            renderer_.emplace(writeEnd_, repaintAll_, [this] { return now_; });
        return *renderer_;
    }

    // Takes the bytes out of the pipe, so each call returns only what was written since the last
    // one.
    std::string written() {
        std::string out;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(readEnd_, buffer, sizeof buffer)) > 0) out.append(buffer, n);
        return out;
    }

    ScreenReader show(const ScreenModel& screen, bool now = true) {
        renderer().refresh(screen, now);
        ScreenReader reader;
        reader.read(written());
        return reader;
    }

    int readEnd_ = -1;
    int writeEnd_ = -1;
    std::atomic<bool> repaintAll_{false};
    std::chrono::steady_clock::time_point now_{};
    std::optional<TerminalRenderer> renderer_;
};

TEST(SgrForAttribute, MapsPcColoursToAnsiOnes) {
    // PC: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 grey, 8-15 bright.
    const char* expected[16] = {"30", "34", "32", "36", "31", "35", "33", "37",
                                "90", "94", "92", "96", "91", "95", "93", "97"};
    for (int fg = 0; fg < 16; ++fg)
        EXPECT_EQ(sgrForAttribute(static_cast<std::uint8_t>(fg)),
                  std::string("\x1b[0;") + expected[fg] + ";40m")
            << "foreground " << fg;
    // The low four bits are the foreground, the next three the background and the top bit blinks.
    // 8Ch is foreground 12 (91), background 0 (40) and blink (5); E6h is foreground 6 (33),
    // background 6 (43) and blink.
    const std::pair<std::uint8_t, const char*> others[] = {
        {0x1F, "\x1b[0;97;44m"},   {0x47, "\x1b[0;37;41m"},  {0x70, "\x1b[0;30;47m"},
        {0x8C, "\x1b[0;91;40;5m"}, {0xE6, "\x1b[0;33;43;5m"}};
    for (auto [attribute, sgr] : others) EXPECT_EQ(sgrForAttribute(attribute), sgr);
}

TEST_F(TerminalRendererTest, FirstFramePaintsEveryCellThenAnUnchangedOneWritesNothing) {
    ScreenModel screen(6, 3);
    screen.at(1, 1) = {'A', 0x0C};
    screen.at(3, 6) = {0xDD, 0x8A};
    const ScreenReader first = show(screen);
    ASSERT_EQ(first.cells.size(), 18u);
    EXPECT_EQ(first.cells.at({1, 1}).glyph, "A");
    EXPECT_EQ(first.cells.at({1, 1}).sgr, sgrForAttribute(0x0C));
    EXPECT_EQ(first.cells.at({3, 6}).glyph, utf8Of(0xDD));
    EXPECT_EQ(first.cells.at({3, 6}).sgr, sgrForAttribute(0x8A));
    EXPECT_EQ(first.cells.at({2, 3}).glyph, " ");
    EXPECT_FALSE(first.saw("\x1b[?1049h")) << "never the alternate screen";

    // Neither a forced nor an ordinary refresh may write anything for an unchanged screen, not
    // even a cursor move.
    renderer().refresh(screen, true);
    renderer().refresh(screen, false);
    EXPECT_EQ(written(), "");
}

TEST_F(TerminalRendererTest, OneChangedCellIsTheOnlyOneWritten) {
    ScreenModel screen(80, 25);
    screen.cursorRow = 4;
    screen.cursorColumn = 9;
    show(screen);
    // The bottom right corner is the delicate cell: with auto-wrap on, a character there can make
    // a terminal scroll.
    screen.at(25, 80) = {'x', 0x0F};
    const ScreenReader frame = show(screen);
    ASSERT_EQ(frame.cells.size(), 1u);
    EXPECT_EQ(frame.cells.at({25, 80}).glyph, "x");
    EXPECT_EQ(frame.cells.at({25, 80}).sgr, sgrForAttribute(0x0F));
    // Writing the x leaves the reader at column 81, so (4, 9) proves that a cursor move followed
    // the text.
    EXPECT_EQ(std::pair(frame.row, frame.column), std::pair(4, 9)) << "cursor back at the model's";
}

TEST_F(TerminalRendererTest, EveryCp866ByteIsWrittenAsItsGlyph) {
    ScreenModel screen(16, 16);
    // The cells lie row by row, so byte DDh (221) is at row 221 / 16 + 1 = 14 and column 221 % 16
    // + 1 = 14.
    for (int b = 0; b < 256; ++b) screen.cells[b] = {static_cast<std::uint8_t>(b), 0x07};
    const ScreenReader frame = show(screen);
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(frame.cells.at({b / 16 + 1, b % 16 + 1}).glyph,
                  utf8Of(static_cast<std::uint8_t>(b)))
            << "byte " << b;
}

TEST_F(TerminalRendererTest, CursorShapeAndVisibilityFollowTheModel) {
    ScreenModel screen(10, 3);
    screen.cursorVisible = true;
    screen.cursorShape = CursorShape::Thin;
    ScreenReader frame = show(screen);
    EXPECT_TRUE(frame.saw("\x1b[4 q"));
    EXPECT_EQ(frame.sequences.back(), "\x1b[?25h");

    // Only the shape changes here, so the cursor must not be hidden on the way.
    screen.cursorShape = CursorShape::Half;
    frame = show(screen);
    EXPECT_TRUE(frame.saw("\x1b[2 q"));
    EXPECT_FALSE(frame.saw("\x1b[?25l"));

    screen.cursorVisible = false;
    frame = show(screen);
    // Comparing the whole list shows that hiding the cursor sends neither a move nor a shape along
    // with it.
    EXPECT_EQ(frame.sequences, std::vector<std::string>{"\x1b[?25l"});
}

TEST_F(TerminalRendererTest, FramesAreThrottledButAForcedOneShowsWhatIsOwed) {
    // The clock runs 0, 5, 10, 20 and 30 ms. The frame at 0 holds back those at 5 and 10; the
    // forced one at 10 then shows both changes and starts the wait anew, so 20 is still too early
    // and 30 is late enough.
    ScreenModel screen(10, 3);
    show(screen, false);
    now_ += 5ms;
    screen.at(1, 1).character = 'a';
    EXPECT_TRUE(show(screen, false).cells.empty());
    now_ += 5ms;
    screen.at(2, 2).character = 'b';
    EXPECT_TRUE(show(screen, false).cells.empty());
    EXPECT_EQ(show(screen, true).cells.size(), 2u);

    now_ += 10ms;
    screen.at(3, 3).character = 'c';
    EXPECT_TRUE(show(screen, false).cells.empty()) << "10 ms after the forced frame";
    now_ += 10ms;
    EXPECT_EQ(show(screen, false).cells.size(), 1u);
}

TEST_F(TerminalRendererTest, RepaintAllRequestPaintsEveryCellOnce) {
    ScreenModel screen(10, 3);
    show(screen);
    // The screen has not changed, so the 30 cells come from the request alone; the refresh also
    // clears it, which keeps the next frame empty.
    repaintAll_ = true;
    EXPECT_EQ(show(screen).cells.size(), 30u);
    EXPECT_FALSE(repaintAll_.load());
    EXPECT_TRUE(show(screen).cells.empty());
}

TEST_F(TerminalRendererTest, RepaintAfterAResizePaintsTheLastFrameWhenAskedOnly) {
    renderer().repaintResized();
    EXPECT_EQ(written(), "") << "nothing shown yet";
    ScreenModel screen(10, 3);
    screen.at(2, 4).character = 'x';
    screen.cursorRow = 3;
    screen.cursorColumn = 7;
    show(screen);
    renderer().repaintResized();
    EXPECT_EQ(written(), "") << "no repaint asked for";

    // The call is given no model, so the x and the cursor place must come from the frame shown
    // before.
    repaintAll_ = true;
    renderer().repaintResized();
    ScreenReader frame;
    frame.read(written());
    EXPECT_EQ(frame.cells.size(), 30u);
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // comma inside the braces.
    EXPECT_EQ((frame.cells[{2, 4}].glyph), "x");
    EXPECT_EQ(std::pair(frame.row, frame.column), std::pair(3, 7));
    EXPECT_FALSE(repaintAll_.load());
}

TEST_F(TerminalRendererTest, EndGivesBackTheScreenModesWithTheCursorAtTheModels) {
    ScreenModel screen(10, 3);
    screen.cursorRow = 3;
    screen.cursorColumn = 7;
    show(screen);
    // Ends the renderer while the pipe is still open; show() has already drained the frame, so
    // only the closing bytes are left to read.
    renderer_.reset();
    const std::string end = written();
    EXPECT_EQ(end, "\x1b[3;7H" + std::string(Terminal::screenModesReset));
}

TEST_F(TerminalRendererTest, BellIsOneBel) {
    renderer().bell();
    EXPECT_EQ(written(), "\a");
}

TEST(TerminalRendererOnPty, DrawsOnlyWhatFitsATerminalSmallerThanTheModel) {
    int master = -1, slave = -1;
    winsize size{};
    size.ws_row = 3;
    size.ws_col = 8;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
    termios raw{};
    ::tcgetattr(slave, &raw);
    // Raw modes switch off output processing, so the master receives the renderer's bytes
    // unchanged.
    raw = rawModes(raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    std::atomic<bool> repaintAll{false};
    std::string out;
    {
        // The master is read while the renderer lives, so its closing sequences are not part of
        // the frame checked below.
        TerminalRenderer renderer(slave, repaintAll);
        ScreenModel screen(10, 5);
        screen.cursorRow = 5;
        screen.cursorColumn = 10;
        renderer.refresh(screen, true);
        ::fcntl(master, F_SETFL, O_NONBLOCK);
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(master, buffer, sizeof buffer)) > 0) out.append(buffer, n);
    }
    ScreenReader frame;
    frame.read(out);
    // Of the model's 10 by 5 cells, 8 columns by 3 rows fit, which makes 24; the cursor at (5, 10)
    // is likewise held to (3, 8).
    EXPECT_EQ(frame.cells.size(), 24u);
    for (const auto& [place, written] : frame.cells) {
        EXPECT_LE(place.first, 3);
        EXPECT_LE(place.second, 8);
    }
    EXPECT_EQ(std::pair(frame.row, frame.column), std::pair(3, 8));
    ::close(master);
    ::close(slave);
}

} // namespace
} // namespace qts
