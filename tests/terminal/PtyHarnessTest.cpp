/*
 * Checks the pseudo-terminal harness against a fixture program whose arguments are steps carried
 * out in order: print text, wait for a line, change terminal modes, sleep, exit. A test starts a
 * session on such a script, waits for text the program prints, then compares the screen, cursor,
 * modes, streams or exit status with literal values. That wait is the synchronisation: output sent
 * before the awaited text has been taken in once it shows. Scripts that must stay alive during the
 * checks end in a sleep, and the session's destructor stops them.
 */
#include "PtyHarness.h"
#include "support/FileBytes.h"
#include "support/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qts::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// One string is one argument, so the vector's order is the order of the steps. The other options
// keep their defaults, which the tests count on: 25 rows, 80 columns, UTF-8, a 10 s timeout.
PtyOptions probe(std::vector<std::string> steps) {
    return {.program = fixtureProgram("probe"), .args = std::move(steps)};
}

TEST(PtyHarness, ReadsBackRowsAndGlyphs) {
    PtySession s(probe({"print:QTS-Decoder v2.0\n", "print:Привет ╔═╗ ☺\n", "sleep"}));
    s.waitForText("╔═╗");
    EXPECT_EQ(s.row(1), "QTS-Decoder v2.0");
    EXPECT_EQ(s.row(2), "Привет ╔═╗ ☺");
    // The banner has 16 characters, so the untrimmed row needs 64 blanks to reach the 80 columns.
    EXPECT_EQ(s.row(1, Trim::None), "QTS-Decoder v2.0" + std::string(64, ' '));
    EXPECT_EQ(s.cell(2, 1).glyph, U'П');
    // Columns count characters, not UTF-8 bytes: six letters and a space come first, so the box
    // corner is in column 8.
    EXPECT_EQ(s.cell(2, 8).glyph, U'╔');
    EXPECT_EQ(s.cell(3, 1).glyph, U' ');
    // Just past the last row (25) and the last column (80), both counted from 1.
    EXPECT_THROW(s.row(26), std::out_of_range);
    EXPECT_THROW(s.cell(1, 81), std::out_of_range);
}

TEST(PtyHarness, ReadsBackColoursAndBlink) {
    struct Case {
        std::string sgr;
        ScreenColour fg;
        ScreenColour bg;
        bool blink;
    };
    // Expected palette numbers follow the SGR ranges: 31 gives 31 - 30 = 1, while the bright codes
    // start at 8, so 91 gives 9 and 104 gives 12. The 38;5 and 48;5 forms carry the number itself.
    const std::vector<Case> cases = {
        {"", ScreenColour::standard(), ScreenColour::standard(), false},
        {"\x1b[31;44m", ScreenColour::palette(1), ScreenColour::palette(4), false},
        {"\x1b[91;104m", ScreenColour::palette(9), ScreenColour::palette(12), false},
        {"\x1b[38;5;202;48;5;17m", ScreenColour::palette(202), ScreenColour::palette(17), false},
        {"\x1b[38;2;1;2;3m", ScreenColour::rgb(1, 2, 3), ScreenColour::standard(), false},
        {"\x1b[5;33m", ScreenColour::palette(3), ScreenColour::standard(), true},
    };
    std::vector<std::string> steps;
    // X takes the attributes under test and Y follows a reset, so one row shows both that they
    // apply and that they end. The reset also keeps a case from colouring the next one.
    for (const auto& c : cases) steps.push_back("print:" + c.sgr + "X\x1b[0mY\n");
    steps.emplace_back("print:end");
    steps.emplace_back("sleep");
    PtySession s(probe(steps));
    s.waitForText("end");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("SGR case " + std::to_string(i));
        // Case 0 is on row 1, because each step ends its row with a line feed.
        int row = static_cast<int>(i) + 1;
        ScreenCell coloured = s.cell(row, 1);
        EXPECT_EQ(coloured.glyph, U'X');
        EXPECT_EQ(coloured.fg, cases[i].fg);
        EXPECT_EQ(coloured.bg, cases[i].bg);
        EXPECT_EQ(coloured.blink, cases[i].blink);
        ScreenCell after = s.cell(row, 2);
        EXPECT_EQ(after.fg, ScreenColour::standard());
        EXPECT_EQ(after.bg, ScreenColour::standard());
        EXPECT_FALSE(after.blink);
    }
}

TEST(PtyHarness, ReadsBackCursorPositionVisibilityAndShape) {
    struct Case {
        std::string sequence;
        bool visible;
        CursorShape shape;
        bool blinking;
    };
    const std::vector<Case> cases = {
        {"", true, CursorShape::Block, true},
        {"\x1b[?25l", false, CursorShape::Block, true},
        {"\x1b[?25l\x1b[?25h", true, CursorShape::Block, true},
        {"\x1b[4 q", true, CursorShape::Underline, false},
        {"\x1b[3 q", true, CursorShape::Underline, true},
        {"\x1b[2 q", true, CursorShape::Block, false},
        {"\x1b[6 q", true, CursorShape::Bar, false},
    };
    // A new session for each case, so a cursor shape or a hidden cursor does not carry over to the
    // next.
    for (const auto& c : cases) {
        // Drops the ESC byte to keep the trace printable. The empty sequence needs its own branch,
        // since substr(1) on an empty string throws.
        SCOPED_TRACE("sequence after ESC: " + (c.sequence.empty() ? "none" : c.sequence.substr(1)));
        // The text starts in column 10 and is five characters long, which leaves the cursor in
        // column 15.
        PtySession s(probe({"print:" + c.sequence + "\x1b[5;10Hready", "sleep"}));
        s.waitForText("ready");
        CursorState cursor = s.cursor();
        EXPECT_EQ(cursor.row, 5);
        EXPECT_EQ(cursor.column, 15);
        EXPECT_EQ(cursor.visible, c.visible);
        EXPECT_EQ(cursor.shape, c.shape);
        EXPECT_EQ(cursor.blinking, c.blinking);
    }
}

TEST(PtyHarness, CountsBellsAndSeesTheAlternateScreen) {
    // The bells come before "one", so both are counted once that text shows. The line step holds
    // back the switch to the alternate screen until Enter, or the check for the normal screen
    // could come too late.
    PtySession s(probe({"print:\a\aone", "line", "print:\x1b[?1049htwo", "sleep"}));
    s.waitForText("one");
    EXPECT_EQ(s.bells(), 2);
    EXPECT_FALSE(s.alternateScreen());
    s.key(VTERM_KEY_ENTER);
    s.waitForText("two");
    EXPECT_TRUE(s.alternateScreen());
}

// Starts the probe in raw mode echoing what it reads in hex on row 2, types, and checks
// that exactly `expected` arrived.
void expectTypedBytes(const std::function<void(PtySession&)>& type, const std::string& expected,
                      const std::string& modes = "") {
    // The modes go out ahead of "ready", so by the time that text shows the encoder already
    // follows them and the program is in raw mode.
    PtySession s(probe({"raw", "print:" + modes + "ready\r\n", "keys"}));
    s.waitForText("ready");
    type(s);
    s.waitForRow(2, expected);
    // The wait above returns the moment the row matches, when a surplus byte could still be on its
    // way. After 50 ms of silence the second look catches it.
    s.settle(50ms);
    EXPECT_EQ(s.row(2), expected);
}

TEST(PtyHarness, TypesKeysAsXtermSendsThem) {
    struct Case {
        const char* name;
        std::function<void(PtySession&)> type;
        std::string bytes;
    };
    // A modified key carries a parameter of 1 plus Shift 1, Alt 2, Ctrl 4. Ctrl-F6 is therefore
    // ESC [ 17 ; 5 ~, in hex 1b 5b 31 37 3b 35 7e, and Shift-F1 has 2 (32) before its final P.
    const std::vector<Case> cases = {
        {"F1", [](PtySession& s) { s.functionKey(1); }, "1b 4f 50"},
        {"Shift-F1", [](PtySession& s) { s.functionKey(1, VTERM_MOD_SHIFT); }, "1b 5b 31 3b 32 50"},
        {"Alt-F4", [](PtySession& s) { s.functionKey(4, VTERM_MOD_ALT); }, "1b 5b 31 3b 33 53"},
        {"F5", [](PtySession& s) { s.functionKey(5); }, "1b 5b 31 35 7e"},
        {"Ctrl-F6", [](PtySession& s) { s.functionKey(6, VTERM_MOD_CTRL); }, "1b 5b 31 37 3b 35 7e"},
        {"F12", [](PtySession& s) { s.functionKey(12); }, "1b 5b 32 34 7e"},
        {"Ctrl-Left", [](PtySession& s) { s.key(VTERM_KEY_LEFT, VTERM_MOD_CTRL); }, "1b 5b 31 3b 35 44"},
        {"Up", [](PtySession& s) { s.key(VTERM_KEY_UP); }, "1b 5b 41"},
        {"Home", [](PtySession& s) { s.key(VTERM_KEY_HOME); }, "1b 5b 48"},
        {"Del", [](PtySession& s) { s.key(VTERM_KEY_DEL); }, "1b 5b 33 7e"},
        {"Enter", [](PtySession& s) { s.key(VTERM_KEY_ENTER); }, "0d"},
        {"Backspace", [](PtySession& s) { s.key(VTERM_KEY_BACKSPACE); }, "7f"},
        {"Esc", [](PtySession& s) { s.key(VTERM_KEY_ESCAPE); }, "1b"},
        {"Esc, a pause, x",
         [](PtySession& s) {
             s.key(VTERM_KEY_ESCAPE);
             // The bytes equal those of Alt-x below; only the pause sets the two keys apart.
             s.idle(30ms);
             s.unichar(U'x');
         },
         "1b 78"},
        {"Cyrillic Zhe", [](PtySession& s) { s.unichar(U'Ж'); }, "d0 96"},
        {"Ctrl-A", [](PtySession& s) { s.unichar(U'a', VTERM_MOD_CTRL); }, "01"},
        {"Alt-x", [](PtySession& s) { s.unichar(U'x', VTERM_MOD_ALT); }, "1b 78"},
        {"text then Enter", [](PtySession& s) { s.typeLine("ок"); }, "d0 be d0 ba 0d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectTypedBytes(c.type, c.bytes);
    }
}

// The third argument is printed by the program before "ready". Without it Up is 1b 5b 41, as in
// the table above; with it the middle byte becomes 4f.
TEST(PtyHarness, EncoderFollowsTheModesTheProgramSets) {
    // Application cursor keys: arrows and Home come as SS3 sequences.
    expectTypedBytes([](PtySession& s) { s.key(VTERM_KEY_UP); }, "1b 4f 41", "\x1b[?1h");
    expectTypedBytes([](PtySession& s) { s.key(VTERM_KEY_HOME); }, "1b 4f 48", "\x1b[?1h");
}

TEST(PtyHarness, TypesRawBytesOfOtherTerminalFamilies) {
    expectTypedBytes([](PtySession& s) { s.typeRaw("\x1b[[A"); }, "1b 5b 5b 41");  // Linux F1
    expectTypedBytes([](PtySession& s) { s.typeRaw("\x1b[23$"); }, "1b 5b 32 33 24");  // rxvt Shift-F1
}

TEST(PtyHarness, ReportsTheExitCode) {
    PtySession s(probe({"print:bye", "exit:3"}));
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(3));
    // Output written just before the exit must still reach the screen, although the wait was for
    // the process and not for the text.
    EXPECT_EQ(s.row(1), "bye");
    EXPECT_FALSE(s.running());
}

TEST(PtyHarness, ReportsDeathBySignal) {
    PtySession s(probe({"print:ready", "sleep"}));
    s.waitForText("ready");
    EXPECT_TRUE(s.running());
    s.sendSignal(SIGTERM);
    EXPECT_EQ(s.waitExit(), ExitStatus::killedBy(SIGTERM));
    // Once the exit has been collected the process number may be reused, so signalling it has to
    // be refused.
    EXPECT_THROW(s.sendSignal(SIGTERM), std::logic_error);
}

TEST(PtyHarness, StopKillsAProgramThatIgnoresSigterm) {
    // "ready" is printed after SIGTERM is ignored. Stopping earlier could end the program by
    // SIGTERM, and the expected SIGKILL would not be seen.
    PtySession s(probe({"ignore-term", "print:ready", "sleep"}));
    s.waitForText("ready");
    EXPECT_EQ(s.stop(100ms), ExitStatus::killedBy(SIGKILL));
}

TEST(PtyHarness, MasterSideReportsTheModesTheProgramSets) {
    // Each mode change precedes the text that announces it, so seeing "raw" or "back" means the
    // change is made. The line steps hold the script while the modes are read.
    PtySession s(probe({"print:start", "line", "raw", "print:\r\nraw", "line", "restore",
                        "print:\nback", "exit:0"}));
    s.waitForText("start");
    const TerminalModes& initial = s.initialTerminalModes();
    EXPECT_TRUE(initial.echo());
    EXPECT_TRUE(initial.canonical());
    EXPECT_TRUE(initial.signalKeys());
    EXPECT_TRUE((initial.modes.c_iflag & IUTF8) != 0);
    EXPECT_EQ(s.terminalModes(), initial);

    s.key(VTERM_KEY_ENTER);
    s.waitForText("raw");
    TerminalModes raw = s.terminalModes();
    EXPECT_FALSE(raw.echo());
    EXPECT_FALSE(raw.canonical());
    EXPECT_FALSE(raw.signalKeys());
    EXPECT_NE(raw, initial);

    s.key(VTERM_KEY_ENTER);
    s.waitForText("back");
    EXPECT_EQ(s.terminalModes(), initial);
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(0));
    // Asked again after the exit, since the modes must be readable without a running program.
    EXPECT_EQ(s.terminalModes(), initial);
}

TEST(PtyHarness, ModesStayReadableAfterAProgramEndsWithoutRestoringThem) {
    PtySession s(probe({"raw", "exit:0"}));
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(0));
    EXPECT_FALSE(s.terminalModes().echo());
    EXPECT_NE(s.terminalModes(), s.initialTerminalModes());
}

TEST(PtyHarness, MissedDeadlineFailsWithTheScreenInsteadOfHanging) {
    PtySession s(probe({"print:hello", "sleep"}));
    s.waitForText("hello");
    auto begin = std::chrono::steady_clock::now();
    try {
        // The explicit 200 ms overrides the session's 10 s; the 5 s bound below would fail if the
        // default were used instead.
        s.waitForText("never shown", 200ms);
        ADD_FAILURE() << "the wait passed its deadline without failing";
    } catch (const PtyTimeout& timeout) {
        std::string message = timeout.what();
        // The location is a default argument, evaluated at the call, so the message names this
        // file and not the harness.
        EXPECT_THAT(message, HasSubstr("PtyHarnessTest.cpp:"));
        EXPECT_THAT(message, HasSubstr("timed out after 200 ms waiting for the text \"never shown\""));
        EXPECT_THAT(message, HasSubstr("running"));
        EXPECT_THAT(message, HasSubstr("  1 |hello\n"));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
    EXPECT_FALSE(s.tryWaitUntil([] { return false; }, 50ms));
    EXPECT_THROW(s.waitExit(100ms), PtyTimeout);
    // "hell" is only the beginning of the row's "hello", and this wait wants the whole row to be
    // equal.
    EXPECT_THROW(s.waitForRow(1, "hell", 100ms), PtyTimeout);
}

TEST(PtyHarness, WritesToAProgramThatDoesNotReadFailInsteadOfHanging) {
    PtyOptions options = probe({"raw", "print:ready", "sleep"});
    options.stdinFrom = Redirect::pipe();
    // Applies to the two writes, which take no timeout of their own.
    options.timeout = 300ms;
    PtySession s(options);
    // The start may be slow (a sanitiser build beside other tests); the writes may not.
    s.waitForText("ready", 10s);
    // One mebibyte is more than the terminal's input queue or a pipe at its default size holds, so
    // with a sleeping reader the write cannot complete.
    EXPECT_THROW(s.typeRaw(std::string(1 << 20, 'a')), PtyTimeout);
    EXPECT_THROW(s.writeStdin(std::string(1 << 20, 'b')), PtyTimeout);
}

TEST(PtyHarness, RedirectsStandardStreamsToFilesAndPipes) {
    TemporaryFolder dir;
    std::ofstream(dir.path() / "in.txt") << "from the file";
    {
        // The relative name in.txt is found through workingDirectory. The tty step writes to the
        // terminal although standard output is a pipe, so the two outputs can be told apart.
        PtySession s({.program = fixtureProgram("probe"),
                      .args = {"copy", "tty:on the terminal"},
                      .stdinFrom = Redirect::file("in.txt"),
                      .stdoutTo = Redirect::pipe(),
                      .workingDirectory = dir.path().string()});
        EXPECT_EQ(s.waitExit(), ExitStatus::exited(0));
        EXPECT_EQ(s.stdoutText(), "from the file");
        EXPECT_EQ(s.row(1), "on the terminal");
    }
    {
        PtySession s({.program = fixtureProgram("probe"),
                      .args = {"copy"},
                      .stdinFrom = Redirect::pipe(),
                      .stdoutTo = Redirect::file((dir.path() / "out.txt").string())});
        s.writeStdin("через трубу");
        // The copy runs until end of input, which comes only when the pipe is closed; without this
        // the wait for the exit would time out.
        s.closeStdin();
        EXPECT_EQ(s.waitExit(), ExitStatus::exited(0));
        EXPECT_EQ(readFile(dir.path() / "out.txt"), "через трубу");
    }
}

TEST(PtyHarness, SetsEnvironmentDirectoryAndSize) {
    TemporaryFolder dir;
    PtySession s({.program = fixtureProgram("probe"),
                  .args = {"env:TERM", "print:\n", "env:QTS_PROBE", "print:\n", "cwd", "print:\n",
                           "size", "line", "size", "sleep"},
                  .env = {{"QTS_PROBE", "set"}},
                  .workingDirectory = dir.path().string(),
                  .rows = 30,
                  .columns = 100});
    // The size is the last thing printed before the script pauses, so the three rows above it are
    // complete.
    s.waitForText("30x100");
    EXPECT_EQ(s.row(1), "xterm-256color");
    EXPECT_EQ(s.row(2), "set");
    // Canonical, because the program reports its directory with symbolic links resolved.
    EXPECT_EQ(s.row(3), std::filesystem::canonical(dir.path()).string());
    EXPECT_EQ(s.rows(), 30);
    EXPECT_EQ(s.columns(), 100);

    // Resized before Enter, so the second size step reads the new size.
    s.resize(20, 60);
    s.key(VTERM_KEY_ENTER);
    s.waitForText("20x60");
    EXPECT_EQ(s.rows(), 20);
}

TEST(PtyHarness, NamesWhyAProgramCannotStart) {
    EXPECT_THAT([] { PtySession s({.program = "/nonexistent/program"}); },
                ::testing::ThrowsMessage<std::runtime_error>(
                    HasSubstr("cannot start /nonexistent/program: No such file or directory")));
    // The program itself exists here, so the message must name the directory as the cause.
    EXPECT_THAT([] { PtySession s({.program = fixtureProgram("probe"), .workingDirectory = "/nonexistent"}); },
                ::testing::ThrowsMessage<std::runtime_error>(
                    HasSubstr("cannot enter /nonexistent: No such file or directory")));
}

} // namespace
} // namespace qts::test
