#include "DetachedProgram.h"
#include "PtyHarness.h"
#include "support/FileBytes.h"
#include "support/IconvOracle.h"
#include "support/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qts::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
namespace fs = std::filesystem;

// The PC colours of the program as the terminal shows them.
const ScreenColour grey = ScreenColour::palette(7);
const ScreenColour lightRed = ScreenColour::palette(9);
const ScreenColour lightGreen = ScreenColour::palette(10);
const ScreenColour yellow = ScreenColour::palette(11);
const ScreenColour lightCyan = ScreenColour::palette(14);
const ScreenColour white = ScreenColour::palette(15);

constexpr std::string_view banner = "QTS-Decoder v2.0";
constexpr std::string_view sourcePrompt = "Открыть исходный файл: ";
constexpr std::string_view targetPrompt = "Сохранить текст в файл: ";
constexpr std::string_view badPath = "Неправильно указан путь!";
constexpr std::string_view done = "Готово!";
constexpr std::string_view menuRow =
    "F1: Dos => Win   F2: Win => Dos   F3: Dos => Koi-8   F4: Koi-8 => Dos";

struct Piece {
    ScreenColour colour;
    std::string_view text;
};
const std::array<Piece, 8> menuPieces{{
    {lightGreen, "F1: "}, {white, "Dos => Win  "},
    {lightGreen, " F2: "}, {white, "Win => Dos  "},
    {lightGreen, " F3: "}, {white, "Dos => Koi-8  "},
    {lightGreen, " F4: "}, {white, "Koi-8 => Dos "},
}};

std::string barOf20() {
    std::string bar;
    for (int i = 0; i < 20; ++i) bar += "▌";
    return bar;
}
const std::string bar = barOf20();

// Every one of the 66 letters, with line ends and ASCII around them.
constexpr std::string_view letters =
    "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ\r\n"
    "абвгдеёжзийклмнопрстуфхцчшщъыьэюя\r\n"
    "Съешь же ещё этих мягких французских булок, да выпей чаю. 1234567890!\r\n";
// No Russian letter in any of the three code pages: every conversion keeps these bytes.
constexpr std::string_view otherBytes{"\x00\x1a\x7f\xb0\xb9\xbf", 6};

// glibc's iconv: a reference that shares nothing with the program's maps.
std::string encode(std::string_view utf8, const char* page) {
    const std::optional<std::string> out = IconvOracle("UTF-8", page).convertText(utf8);
    if (!out) throw std::runtime_error("iconv");
    return *out;
}

// The sample text in a code page.
std::string sample(const char* page) { return encode(letters, page) + std::string(otherBytes); }

int columnsOf(std::string_view utf8) {
    int columns = 0;
    for (const char byte : utf8) columns += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    return columns;
}

// The visible characters of `text`, shown from `column` of `row` on, are all in `colour`.
testing::AssertionResult coloured(PtySession& s, int row, int column, std::string_view text,
                                  const ScreenColour& colour) {
    for (int c = column; c < column + columnsOf(text); ++c) {
        const ScreenCell cell = s.cell(row, c);
        if (cell.glyph != U' ' && !(cell.fg == colour))
            return testing::AssertionFailure() << "row " << row << " column " << c << " is "
                                               << cell.fg << ", not " << colour << "\n"
                                               << s.dump();
    }
    return testing::AssertionSuccess();
}

PtyOptions programIn(const TemporaryFolder& folder) {
    return {.program = decoderProgram(), .workingDirectory = folder.path().string(),
            .timeout = 30s};
}

// Answers both prompts, the first of them on `row`.
void typeNames(PtySession& s, int row, std::string_view source, std::string_view target) {
    s.waitForTextOnRow(row, "Открыть исходный файл:");
    s.typeLine(source);
    s.waitForTextOnRow(row + 1, "Сохранить текст в файл:");
    s.typeLine(target);
}

// The two prompts on `row` and the next, with the names as typed, in their colours.
void expectNames(PtySession& s, int row, std::string_view source, std::string_view target) {
    EXPECT_EQ(s.row(row), std::string(sourcePrompt) + std::string(source));
    EXPECT_TRUE(coloured(s, row, 1, sourcePrompt, white));
    EXPECT_TRUE(coloured(s, row, columnsOf(sourcePrompt) + 1, source, lightCyan));
    EXPECT_EQ(s.row(row + 1), std::string(targetPrompt) + std::string(target));
    EXPECT_TRUE(coloured(s, row + 1, 1, targetPrompt, white));
    EXPECT_TRUE(coloured(s, row + 1, columnsOf(targetPrompt) + 1, target, lightCyan));
}

void expectMenu(PtySession& s, int row) {
    EXPECT_EQ(s.row(row), menuRow);
    int column = 1;
    for (const Piece& piece : menuPieces) {
        EXPECT_TRUE(coloured(s, row, column, piece.text, piece.colour));
        column += columnsOf(piece.text);
    }
}

// What a finished run leaves below the menu on `row`: an empty row, the bar, an empty row,
// "Готово!", and the cursor at the start of the row after it.
void expectFinishedRun(PtySession& s, int row, const ScreenColour& barColour) {
    EXPECT_EQ(s.row(row + 1), "");
    EXPECT_EQ(s.row(row + 2), bar);
    EXPECT_TRUE(coloured(s, row + 2, 1, bar, barColour));
    EXPECT_EQ(s.row(row + 3), "");
    EXPECT_EQ(s.row(row + 4), done);
    EXPECT_TRUE(coloured(s, row + 4, 1, done, white));
    const CursorState cursor = s.cursor();
    EXPECT_EQ(cursor.row, row + 5);
    EXPECT_EQ(cursor.column, 1);
}

// The terminal as the program found it: its modes, the normal screen, a visible cursor.
void expectTerminalGivenBack(PtySession& s) {
    EXPECT_EQ(s.terminalModes(), s.initialTerminalModes());
    EXPECT_FALSE(s.alternateScreen());
    EXPECT_TRUE(s.cursor().visible);
}

struct Road {
    int key;
    const char* from;
    const char* to;
};

class ProgramRoad : public testing::TestWithParam<Road> {};

TEST_P(ProgramRoad, ConvertsTheFileAndLeavesTheScreenAsItWas) {
    const Road road = GetParam();
    TemporaryFolder folder;
    writeFile(folder / "letter.txt", sample(road.from));
    PtySession s(programIn(folder));
    s.waitForRow(1, banner);
    typeNames(s, 2, "letter.txt", "out.txt");
    s.waitForRow(4, menuRow);
    s.functionKey(road.key);
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(0));

    EXPECT_TRUE(coloured(s, 1, 1, banner, lightRed));
    expectNames(s, 2, "letter.txt", "out.txt");
    expectMenu(s, 4);
    expectFinishedRun(s, 4, lightGreen);
    EXPECT_EQ(readFile(folder / "out.txt"), sample(road.to));
    EXPECT_EQ(readFile(folder / "letter.txt"), sample(road.from));
    expectTerminalGivenBack(s);
}

INSTANTIATE_TEST_SUITE_P(EveryMode, ProgramRoad,
                         testing::Values(Road{1, "CP866", "CP1251"}, Road{2, "CP1251", "CP866"},
                                         Road{3, "CP866", "KOI8-R"}, Road{4, "KOI8-R", "CP866"}),
                         [](const testing::TestParamInfo<Road>& info) {
                             std::string name = std::to_string(info.param.key);
                             name.insert(0, 1, 'F');
                             return name;
                         });

TEST(ProgramTerminal, TheSameNameTwiceConvertsTheFileInPlace) {
    TemporaryFolder folder;
    writeFile(folder / "letter.txt", sample("CP866"));
    PtySession s(programIn(folder));
    typeNames(s, 2, "letter.txt", "letter.txt");
    s.waitForRow(4, menuRow);
    s.functionKey(3);
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(0));
    expectFinishedRun(s, 4, lightGreen);
    EXPECT_EQ(readFile(folder / "letter.txt"), sample("KOI8-R"));
}

// While one run holds a file to convert it in place, another run cannot take it as its
// source; once the first has ended, it can.
TEST(ProgramTerminal, AFileThatAnotherRunConvertsIsRefusedAsASource) {
    TemporaryFolder folder;
    writeFile(folder / "letter.txt", sample("CP866"));
    PtySession first(programIn(folder));
    typeNames(first, 2, "letter.txt", "letter.txt");
    first.waitForRow(4, menuRow);

    PtySession second(programIn(folder));
    typeNames(second, 2, "letter.txt", "out.txt");
    second.waitForRow(4, badPath);
    EXPECT_FALSE(fs::exists(folder / "out.txt"));

    first.functionKey(3);
    EXPECT_EQ(first.waitExit(), ExitStatus::exited(0));
    EXPECT_EQ(readFile(folder / "letter.txt"), sample("KOI8-R"));
    typeNames(second, 5, "letter.txt", "out.txt");
    second.waitForRow(7, menuRow);
    second.functionKey(4);
    EXPECT_EQ(second.waitExit(), ExitStatus::exited(0));
    EXPECT_EQ(readFile(folder / "out.txt"), sample("CP866"));
}

TEST(ProgramTerminal, AnEmptySourceLeavesTheBarGreyAndCreatesAnEmptyTarget) {
    TemporaryFolder folder;
    writeFile(folder / "empty.txt", "");
    PtySession s(programIn(folder));
    typeNames(s, 2, "empty.txt", "out.txt");
    s.waitForRow(4, menuRow);
    s.functionKey(1);
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(0));
    expectFinishedRun(s, 4, grey);
    ASSERT_TRUE(fs::exists(folder / "out.txt"));
    EXPECT_EQ(fs::file_size(folder / "out.txt"), 0u);
}

TEST(ProgramTerminal, ATargetLongerThanTheSourceEndsAsLongAsTheSource) {
    TemporaryFolder folder;
    writeFile(folder / "letter.txt", sample("CP866"));
    writeFile(folder / "out.txt", std::string(4096, 'x'));
    PtySession s(programIn(folder));
    typeNames(s, 2, "letter.txt", "out.txt");
    s.waitForRow(4, menuRow);
    s.functionKey(1);
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(0));
    EXPECT_EQ(readFile(folder / "out.txt"), sample("CP1251"));
}

// A name that cannot be opened: the message, both names again, and a good second attempt.
struct WrongName {
    const char* what;
    const char* source;
    const char* target;
};

class ProgramWrongName : public testing::TestWithParam<WrongName> {};

TEST_P(ProgramWrongName, IsAskedForAgainAndTheSecondAttemptConverts) {
    const WrongName wrong = GetParam();
    TemporaryFolder folder;
    writeFile(folder / "letter.txt", sample("CP866"));
    PtySession s(programIn(folder));
    typeNames(s, 2, wrong.source, wrong.target);
    s.waitForRow(4, badPath);
    EXPECT_TRUE(coloured(s, 4, 1, badPath, yellow));
    typeNames(s, 5, "letter.txt", "out.txt");
    s.waitForRow(7, menuRow);
    s.functionKey(1);
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(0));

    expectNames(s, 2, wrong.source, wrong.target);
    EXPECT_EQ(s.row(4), badPath);
    expectNames(s, 5, "letter.txt", "out.txt");
    expectFinishedRun(s, 7, lightGreen);
    EXPECT_EQ(readFile(folder / "out.txt"), sample("CP1251"));
    EXPECT_FALSE(fs::exists(folder / "missing.txt")); // a mistyped source is not created
    expectTerminalGivenBack(s);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ProgramWrongName,
    testing::Values(WrongName{"MissingSource", "missing.txt", "out.txt"},
                    WrongName{"SourceInAMissingDirectory", "nowhere/letter.txt", "out.txt"},
                    WrongName{"TargetInAMissingDirectory", "letter.txt", "nowhere/out.txt"}),
    [](const testing::TestParamInfo<WrongName>& info) { return std::string(info.param.what); });

TEST(ProgramTerminal, CyrillicNamesTypedOnTheTerminalOpenTheFilesSoNamed) {
    TemporaryFolder folder;
    writeFile(folder / "Письмо.txt", sample("CP866"));
    PtySession s(programIn(folder));
    typeNames(s, 2, "Письмо.txt", "Ответ.txt");
    s.waitForRow(4, menuRow);
    s.functionKey(1);
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(0));
    expectNames(s, 2, "Письмо.txt", "Ответ.txt");
    EXPECT_EQ(readFile(folder / "Ответ.txt"), sample("CP1251"));
}

TEST(ProgramTerminal, F2TypedDuringNameEntryStartsModeTwoOnceTheMenuIsUp) {
    TemporaryFolder folder;
    writeFile(folder / "win.txt", sample("CP1251"));
    PtySession s(programIn(folder));
    s.waitForTextOnRow(2, "Открыть исходный файл:");
    s.typeText("wi");
    s.functionKey(2);
    s.typeLine("n.txt");
    s.waitForTextOnRow(3, "Сохранить текст в файл:");
    s.typeLine("dos.txt");
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(0)); // no key after the names
    expectNames(s, 2, "win.txt", "dos.txt");
    expectMenu(s, 4);
    expectFinishedRun(s, 4, lightGreen);
    EXPECT_EQ(readFile(folder / "dos.txt"), sample("CP866"));
}

TEST(ProgramTerminal, CtrlCInANameBreaksRightAfterTheTextAndEndsWith130) {
    TemporaryFolder folder;
    PtySession s(programIn(folder));
    s.waitForTextOnRow(2, "Открыть исходный файл:");
    s.typeText("abc");
    s.unichar(U'c', VTERM_MOD_CTRL);
    s.waitForRow(2, std::string(sourcePrompt) + "abc*Break*");
    s.waitForRow(3, "Hit any key to return to system");
    // Keys in the pause before the wait do not count: a slow start of the wait (a sanitiser
    // build) must not lose the only key.
    s.idle(500ms);
    for (int attempt = 0; attempt < 20 && s.running(); ++attempt) {
        s.typeText("k");
        (void)s.tryWaitUntil([&s] { return !s.running(); }, 1s);
    }
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(130));
    expectTerminalGivenBack(s);
}

TEST(ProgramTerminal, NamesFromRedirectedInputAndF1FromTheTerminalConvert) {
    TemporaryFolder folder;
    writeFile(folder / "letter.txt", sample("CP866"));
    writeFile(folder / "names.txt", "letter.txt\r\nout.txt\r\n");
    PtyOptions options = programIn(folder);
    options.stdinFrom = Redirect::file(folder / "names.txt");
    PtySession s(options);
    s.waitForRow(4, menuRow);
    s.functionKey(1);
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(0));
    expectNames(s, 2, "letter.txt", "out.txt");
    expectFinishedRun(s, 4, lightGreen);
    EXPECT_EQ(readFile(folder / "out.txt"), sample("CP1251"));
    expectTerminalGivenBack(s);
}

// With no terminal at all nobody can press a key: every way through ends by itself.
struct NoTerminal {
    const char* what;
    std::string_view input;
    int status;
    const char* report;
};

class ProgramWithoutTerminal : public testing::TestWithParam<NoTerminal> {};

TEST_P(ProgramWithoutTerminal, EndsWithTheReportAndItsNumber) {
    const NoTerminal way = GetParam();
    TemporaryFolder folder;
    writeFile(folder / "letter.txt", sample("CP866"));
    writeFile(folder / "names.txt", way.input);
    const ExitStatus status = runDetached({.program = decoderProgram(),
                                           .workingDirectory = folder.path().string(),
                                           .stdinFrom = folder / "names.txt",
                                           .stdoutTo = folder / "stdout.txt",
                                           .stderrTo = folder / "stderr.txt"});
    const std::string out = readFile(folder / "stdout.txt");
    EXPECT_EQ(status, ExitStatus::exited(way.status)) << out << readFile(folder / "stderr.txt");
    EXPECT_THAT(out, StartsWith("QTS-Decoder v2.0\r\n"));
    EXPECT_THAT(out, HasSubstr(std::string("\r\n") + way.report + " in module QTS "));
    EXPECT_FALSE(fs::exists(folder / "missing.txt"));
    EXPECT_EQ(readFile(folder / "letter.txt"), sample("CP866"));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ProgramWithoutTerminal,
    testing::Values(
        NoTerminal{"NamesButNoKeyCanCome", "letter.txt\r\nout.txt\r\n", 68, "Device unavailable"},
        NoTerminal{"NamesWithLinuxLineEnds", "letter.txt\nout.txt\n", 68, "Device unavailable"},
        NoTerminal{"AMissingSource", "missing.txt\r\nout.txt\r\n", 53, "File not found"},
        NoTerminal{"ATargetInAMissingDirectory", "letter.txt\r\nnowhere/out.txt\r\n", 76,
                   "Path not found"},
        NoTerminal{"InputEndingInTheSecondName", "letter.txt\r\nout", 62,
                   "Input past end of file"},
        NoTerminal{"NoInputAtAll", "", 62, "Input past end of file"}),
    [](const testing::TestParamInfo<NoTerminal>& info) { return std::string(info.param.what); });

// Too few descriptors for the terminal, its key reader and its tone: the failure while
// starting ends through the report with its number, and the terminal is given back.
TEST(ProgramTerminal, AFailureWhileStartingEndsThroughTheReportWithItsNumber) {
#ifdef __SANITIZE_ADDRESS__
    // UBSan's vptr check probes memory through a pipe of its own: with no descriptor left it
    // fails itself before the program can. The debug and tsan builds run this.
    GTEST_SKIP() << "the sanitiser needs descriptors of its own";
#endif
    TemporaryFolder folder;
    PtyOptions options = programIn(folder);
    options.args = {"-c", "ulimit -n 5 && exec " + options.program};
    options.program = "/bin/sh";
    PtySession s(options);
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(67));
    bool reported = false;
    for (int row = 1; row <= 25; ++row)
        reported = reported || s.row(row).starts_with("Too many files in module QTS      at address ");
    EXPECT_TRUE(reported) << s.dump();
    expectTerminalGivenBack(s);
}

// A standard stream the program was started without is /dev/null to it: the terminal never
// takes its place.
TEST(ProgramTerminal, ClosedStandardInputIsAnInputAtItsEndNotTheTerminal) {
    TemporaryFolder folder;
    PtyOptions options = programIn(folder);
    options.stdinFrom = Redirect::closed();
    PtySession s(options);
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(62));
    EXPECT_THAT(s.screenText(), HasSubstr("Input past end of file in module QTS "));
    expectTerminalGivenBack(s);
}

TEST(ProgramTerminal, ClosedStandardOutputIsAnOutputNobodySees) {
    TemporaryFolder folder;
    writeFile(folder / "letter.txt", sample("CP866"));
    PtyOptions options = programIn(folder);
    options.stdoutTo = Redirect::closed();
    PtySession s(options);
    s.settle();
    s.typeLine("letter.txt");
    s.waitForRow(1, "letter.txt");
    s.typeLine("out.txt");
    s.waitForRow(2, "out.txt");
    s.functionKey(1);
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(0));
    EXPECT_EQ(s.row(1), "letter.txt");
    EXPECT_EQ(s.row(2), "out.txt");
    EXPECT_THAT(s.screenText(), Not(HasSubstr(std::string(banner))));
    EXPECT_EQ(readFile(folder / "out.txt"), sample("CP1251"));
}

// Presses keys until the key wait of the end has taken one and the program has ended.
ExitStatus endKeyWait(PtySession& s) {
    s.idle(500ms); // keys in the pause before the wait do not count
    for (int attempt = 0; attempt < 20 && s.running(); ++attempt) {
        s.typeText("k");
        (void)s.tryWaitUntil([&s] { return !s.running(); }, 1s);
    }
    return s.waitExit();
}

TEST(ProgramTerminal, CtrlCAtTheMenuBreaksBelowItAndEndsWith130) {
    TemporaryFolder folder;
    writeFile(folder / "letter.txt", sample("CP866"));
    writeFile(folder / "out.txt", "old");
    PtySession s(programIn(folder));
    typeNames(s, 2, "letter.txt", "out.txt");
    s.waitForRow(4, menuRow);
    s.unichar(U'c', VTERM_MOD_CTRL);
    s.waitForRow(5, "*Break*");
    s.waitForRow(6, "Hit any key to return to system");
    EXPECT_EQ(endKeyWait(s), ExitStatus::exited(130));
    EXPECT_EQ(readFile(folder / "out.txt"), "old");
    expectTerminalGivenBack(s);
}

// A FIFO target whose reader takes nothing: the run waits on its write, and Ctrl-C ends it.
TEST(ProgramTerminal, CtrlCEndsARunWaitingOnATargetThatTakesNothing) {
    TemporaryFolder folder;
    writeFile(folder / "letter.txt", std::string(4 << 20, 'a'));
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    const int reader = ::open((folder / "pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    PtySession s(programIn(folder));
    typeNames(s, 2, "letter.txt", "pipe");
    s.waitForRow(4, menuRow);
    s.functionKey(1);
    s.idle(300ms); // the first block fills the pipe, and the write waits
    EXPECT_TRUE(s.running());
    s.unichar(U'c', VTERM_MOD_CTRL);
    s.waitForTextOnRow(6, "*Break*");
    EXPECT_EQ(endKeyWait(s), ExitStatus::exited(130));
    ::close(reader);
    expectTerminalGivenBack(s);
}

TEST(ProgramTerminal, AFifoTargetWithoutAReaderIsAWrongName) {
    TemporaryFolder folder;
    writeFile(folder / "letter.txt", sample("CP866"));
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    PtySession s(programIn(folder));
    typeNames(s, 2, "letter.txt", "pipe");
    s.waitForRow(4, badPath);
    typeNames(s, 5, "letter.txt", "out.txt");
    s.waitForRow(7, menuRow);
    s.functionKey(1);
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(0));
    EXPECT_EQ(readFile(folder / "out.txt"), sample("CP1251"));
}

// A terminal that is not the controlling one is a device the stream was redirected to: the
// texts go there as bytes, and the names come from there, while the keys still come from
// the controlling terminal.
TEST(ProgramTerminal, AnotherTerminalAsStandardStreamsIsRedirection) {
    TemporaryFolder folder;
    writeFile(folder / "letter.txt", sample("CP866"));
    int master, slave;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    PtyOptions options = programIn(folder);
    options.stdinFrom = Redirect::descriptor(slave);
    options.stdoutTo = Redirect::descriptor(slave);
    PtySession s(options);
    ::close(slave);
    const std::string names = "letter.txt\rout.txt\r";
    ASSERT_EQ(::write(master, names.data(), names.size()), static_cast<ssize_t>(names.size()));
    s.waitForRow(2, "out.txt"); // the entries on the screen, the prompts elsewhere
    EXPECT_EQ(s.row(1), "letter.txt");
    s.functionKey(1);
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(0));
    std::string other;
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) {
        other.append(buffer, static_cast<std::size_t>(n));
        if (other.find(encode(done, "CP866")) != std::string::npos) break;
    }
    ::close(master);
    EXPECT_THAT(other, StartsWith("QTS-Decoder v2.0\r\n"));
    EXPECT_THAT(s.screenText(), Not(HasSubstr(std::string(banner))));
    EXPECT_EQ(readFile(folder / "out.txt"), sample("CP1251"));
}

// Names piped as Linux scripts write them: in UTF-8, with LF line ends.
TEST(ProgramTerminal, CyrillicNamesPipedInUtf8OpenTheFilesSoNamed) {
    TemporaryFolder folder;
    writeFile(folder / "письмо.txt", sample("CP866"));
    writeFile(folder / "names.txt", "письмо.txt\nвыход.txt\n");
    PtyOptions options = programIn(folder);
    options.stdinFrom = Redirect::file(folder / "names.txt");
    PtySession s(options);
    s.waitForRow(4, menuRow);
    s.functionKey(1);
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(0));
    expectNames(s, 2, "письмо.txt", "выход.txt");
    EXPECT_EQ(readFile(folder / "выход.txt"), sample("CP1251"));
}

// The entry follows the new width at once: all of it shown, and what is typed next lands
// after it.
TEST(ProgramTerminal, AResizeWhileANameIsTypedLaysTheEntryOutForTheNewWidth) {
    TemporaryFolder folder;
    PtySession s(programIn(folder));
    s.waitForTextOnRow(2, "Открыть исходный файл:");
    std::string name;
    for (int i = 0; i < 70; ++i) name += static_cast<char>('a' + i % 26);
    s.typeText(name);
    s.waitForRow(3, name.substr(80 - 23));
    s.resize(25, 40);
    // 23 columns of prompt, then 17, 40 and 13 characters of the entry.
    s.waitForRow(4, name.substr(57));
    EXPECT_EQ(s.row(2), "Открыть исходный файл: " + name.substr(0, 17));
    EXPECT_EQ(s.row(3), name.substr(17, 40));
    s.typeText("XY");
    s.waitForRow(4, name.substr(57) + "XY");
    EXPECT_EQ(s.cursor().row, 4);
    EXPECT_EQ(s.cursor().column, 16);
    s.resize(25, 100); // wider: the whole entry on the prompt's row again
    s.waitForRow(2, "Открыть исходный файл: " + name + "XY");
    EXPECT_EQ(s.row(3), "");
    s.unichar(U'c', VTERM_MOD_CTRL);
    s.waitForText("Hit any key to return to system");
    EXPECT_EQ(endKeyWait(s), ExitStatus::exited(130));
}

TEST(ProgramTerminal, AResizeAtTheMenuDrawsItAgainForTheNewWidth) {
    TemporaryFolder folder;
    writeFile(folder / "letter.txt", sample("CP866"));
    PtySession s(programIn(folder));
    typeNames(s, 2, "letter.txt", "out.txt");
    s.waitForRow(4, menuRow);
    s.resize(25, 40);
    // No entry is parted: the one that does not fit goes whole onto the next row.
    s.waitForRow(5, "F3: Dos => Koi-8   F4: Koi-8 => Dos");
    EXPECT_EQ(s.row(4), "F1: Dos => Win   F2: Win => Dos");
    s.resize(25, 100);
    s.waitForRow(5, "");
    EXPECT_EQ(s.row(4), menuRow);
    s.functionKey(1);
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(0));
    expectFinishedRun(s, 4, lightGreen);
    EXPECT_EQ(readFile(folder / "out.txt"), sample("CP1251"));
}

} // namespace
} // namespace qts::test
