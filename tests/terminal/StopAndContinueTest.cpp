#include "PtyHarness.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace qts::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view menuRow =
    "F1: Dos => Win   F2: Win => Dos   F3: Dos => Koi-8   F4: Koi-8 => Dos";

// The state letter of /proc/PID/stat: 'T' while stopped.
char processState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat{std::istreambuf_iterator<char>(in), {}};
    const auto end = stat.rfind(')');
    return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
}

// The program's process: the one child of the shell that started it.
pid_t childOf(pid_t shell) {
    std::ifstream in("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) +
                     "/children");
    pid_t child = -1;
    in >> child;
    return child;
}

// The program started by a shell with job control, so that a stop really stops it and `fg`
// continues it (without a shell the kernel discards a stop: nobody could continue it).
class StopAndContinue : public ::testing::TestWithParam<int> {};

// A stop gives the terminal back; a continue takes it again and draws the whole screen, and
// the function keys work as before.
TEST_P(StopAndContinue, GivesTheTerminalBackWhileStoppedAndTakesItAgainWithTheScreen) {
    TemporaryFolder folder;
    {
        std::ofstream(folder / "letter.txt", std::ios::binary) << "\x80\xa0 text";
    }
    PtySession s({.program = "/bin/bash",
                  .args = {"--norc", "--noprofile", "-i"},
                  .env = {{"PS1", "$ "}},
                  .workingDirectory = folder.path().string(),
                  .timeout = 30s});
    s.waitForRow(1, "$");
    const TerminalModes shellModes = s.terminalModes();
    s.typeLine(decoderProgram());
    s.waitForTextOnRow(2, "Открыть исходный файл:");
    const pid_t program = childOf(s.pid());
    ASSERT_GT(program, 0);
    s.typeLine("letter.txt");
    s.waitForTextOnRow(3, "Сохранить текст в файл:");
    s.typeLine("out.txt");
    s.waitForRow(4, menuRow);
    s.waitUntil([&] { return !s.cursor().visible; }, "the cursor hidden");
    const TerminalModes raw = s.terminalModes();
    ASSERT_NE(raw, shellModes);

    ASSERT_EQ(::kill(program, GetParam()), 0);
    s.waitUntil([&] { return processState(program) == 'T'; }, "the program stopped");
    s.waitForText("Stopped");
    EXPECT_TRUE(s.cursor().visible);
    // The shell clears the screen: nothing of the program's is left to show, then `fg`.
    s.typeLine("printf '\\033[H\\033[2Jcleared\\n'; fg");
    // The program's screen whole again, and nothing of the shell's: neither the job's report
    // from before the clear nor what the shell wrote after it.
    s.waitUntil(
        [&] {
            const std::string screen = s.screenText();
            return s.row(4) == menuRow && screen.find("Stopped") == std::string::npos &&
                   screen.find("cleared") == std::string::npos;
        },
        "the whole screen drawn again");
    EXPECT_EQ(s.row(1), "QTS-Decoder v2.0");
    EXPECT_EQ(s.row(2), "Открыть исходный файл: letter.txt");
    EXPECT_EQ(s.row(3), "Сохранить текст в файл: out.txt");
    for (int r = 5; r <= 25; ++r) EXPECT_EQ(s.row(r), "") << "row " << r << "\n" << s.dump();
    s.waitUntil([&] { return !s.cursor().visible; }, "the cursor hidden again");
    EXPECT_EQ(s.terminalModes(), raw);

    s.functionKey(1);
    s.waitForTextOnRow(8, "Готово!");
    s.waitForTextOnRow(9, "$");
    EXPECT_EQ(s.terminalModes(), shellModes);
    s.typeLine("exit");
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(0));
}

INSTANTIATE_TEST_SUITE_P(Stops, StopAndContinue, ::testing::Values(SIGTSTP, SIGTTIN, SIGTTOU),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

} // namespace
} // namespace qts::test
