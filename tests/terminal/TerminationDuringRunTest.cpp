#include "PtyHarness.h"
#include "SignalsUnderThreadSanitizer.h"
#include "dialogue/ProgressBar.h"
#include "support/FifoDrain.h"
#include "support/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

namespace qts::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view menuRow =
    "F1: Dos => Win   F2: Win => Dos   F3: Dos => Koi-8   F4: Koi-8 => Dos";
constexpr std::int64_t blockSize = 256 * 1024;
// The bar's second cell starts inside the second block, so the bar tells whether the part of
// it that the target took is shown.
constexpr std::int64_t sourceSize = 19 * (blockSize + 32 * 1024);

int greenCells(PtySession& s, int row) {
    int cells = 0;
    for (int column = 1; column <= ProgressBar::cells; ++column)
        if (s.cell(row, column).fg == ScreenColour::palette(10)) ++cells;
    return cells;
}

class TerminationDuringRun : public ::testing::TestWithParam<int> {};

// SIGTERM or SIGHUP during a run: the run stops where a break would stop it, with the bar
// showing every byte the target took, the terminal is given back, nothing waits for a key,
// and the program dies of the signal.
TEST_P(TerminationDuringRun, StopsTheRunAsTheBreakDoesThenEndsByTheSignal) {
    const int signal = GetParam();
    TemporaryFolder folder;
    {
        std::ofstream(folder / "letter.txt", std::ios::binary)
            << std::string(static_cast<std::size_t>(sourceSize), '\x80'); // "А" in CP866
    }
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    const int reader = ::open((folder / "pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    PtySession s({.program = decoderProgram(), .workingDirectory = folder.path().string(),
                  .timeout = 30s});
    s.waitForTextOnRow(2, "Открыть исходный файл:");
    s.typeLine("letter.txt");
    s.waitForTextOnRow(3, "Сохранить текст в файл:");
    s.typeLine("pipe");
    s.waitForRow(4, menuRow);
    s.functionKey(1);
    std::string received = drain(reader, blockSize, 10s);
    ASSERT_EQ(received.size(), static_cast<std::size_t>(blockSize));
    s.idle(300ms); // the next block fills the pipe, and its write waits for the reader
    ASSERT_TRUE(s.running()) << s.waitExit() << "\n" << s.dump();

    s.sendSignal(signal);
    EXPECT_EQ(s.waitExit(), ExitStatus::killedBy(signal));
    received += drain(reader, 0, 10s);
    ::close(reader);
    EXPECT_EQ(received, std::string(received.size(), '\xC0')); // "А" in Windows-1251
    EXPECT_EQ(greenCells(s, 6),
              ProgressBar::column(static_cast<std::int64_t>(received.size()), sourceSize))
        << s.dump();
    EXPECT_THAT(s.screenText(), Not(HasSubstr("Hit any key")));
    EXPECT_EQ(s.terminalModes(), s.initialTerminalModes());
    EXPECT_TRUE(s.cursor().visible);
}

// At the menu the program waits for a function key: the signal wakes the wait, and the
// program ends in order at once, without a word and without the key wait.
TEST_P(TerminationDuringRun, AtTheMenuEndsInOrderByTheSignal) {
    if (signalsMayNotArrive) GTEST_SKIP() << "the thread sanitizer may lose the signal";
    const int signal = GetParam();
    TemporaryFolder folder;
    {
        std::ofstream(folder / "letter.txt", std::ios::binary) << "text";
    }
    PtySession s({.program = decoderProgram(), .workingDirectory = folder.path().string(),
                  .timeout = 30s});
    s.waitForTextOnRow(2, "Открыть исходный файл:");
    s.typeLine("letter.txt");
    s.waitForTextOnRow(3, "Сохранить текст в файл:");
    s.typeLine("out.txt");
    s.waitForRow(4, menuRow);
    s.sendSignal(signal);
    EXPECT_EQ(s.waitExit(), ExitStatus::killedBy(signal));
    EXPECT_EQ(s.row(5), "");
    EXPECT_THAT(s.screenText(), Not(HasSubstr("Break")));
    EXPECT_EQ(s.terminalModes(), s.initialTerminalModes());
    EXPECT_TRUE(s.cursor().visible);
    EXPECT_EQ(s.cursor().row, 5);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationDuringRun, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

} // namespace
} // namespace qts::test
