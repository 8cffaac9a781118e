// Keys typed at the menu that the program never takes reach whatever reads the terminal
// after it, as keys left in the PC's keyboard buffer did.
#include "PtyHarness.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace qts::test {
namespace {

using namespace std::chrono_literals;

// Where the kernel forbids putting bytes into a terminal's input (dev.tty.legacy_tiocsti
// set to 0), the program cannot give the keys back.
bool kernelTakesTypedAhead() {
    std::ifstream setting("/proc/sys/dev/tty/legacy_tiocsti");
    char value = '1';
    return !(setting >> value) || value != '0';
}

TEST(TypedAheadTerminal, KeysTypedAtTheMenuReachTheShellAfterTheEnd) {
    TemporaryFolder folder;
    std::ofstream(folder / "source.txt") << "text\r\n";
    PtySession s({.program = "/bin/bash",
                  .args = {"-c", decoderProgram() + "; read -t 10 -n 5 x; echo \"GOT:[$x]\""},
                  .workingDirectory = folder.path().string(),
                  .timeout = 30s});
    s.waitForText("Открыть исходный файл:");
    s.typeLine("source.txt");
    s.waitForText("Сохранить текст в файл:");
    s.typeLine("target.txt");
    s.waitForText("F4: Koi-8 => Dos");
    s.typeText("hello");
    s.functionKey(1);
    s.waitForText("Готово!");
    s.waitForText("GOT:[");
    s.settle();
    const bool givenBack = s.screenText().find("GOT:[hello]") != std::string::npos;
    EXPECT_EQ(givenBack, kernelTakesTypedAhead()) << s.dump();
    EXPECT_EQ(s.waitExit(), ExitStatus::exited(0));
}

} // namespace
} // namespace qts::test
