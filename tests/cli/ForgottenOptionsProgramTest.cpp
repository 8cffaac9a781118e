// `cat ru.txt | qts-decoder > o.txt`, the options forgotten, runs the interactive program on
// the text as if it were names, as scripts of it expect; a user at a terminal is told so.
#include "cli/StreamSpawn.h"
#include "support/FileBytes.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace qts {
namespace {

constexpr char hint[] = "qts-decoder: no options: the interactive program reads the file names "
                        "from standard input (qts-decoder --help shows the command line)\n";

struct Outcome {
    int status;
    std::string err;
    std::string out;
};

// Standard input holds Russian text, standard output is a file, standard error a terminal
// or a file.
Outcome runWithoutOptions(bool errorToTerminal) {
    test::TemporaryFolder folder;
    test::writeFile(folder / "ru.txt", "\x8f\xe0\xa8\xa2\xa5\xe2\n\x8f\xe0\xa8\xa2\xa5\xe2\n");
    const UniqueFd in(::open((folder / "ru.txt").c_str(), O_RDONLY | O_CLOEXEC));
    const UniqueFd out(::open((folder / "o.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    const UniqueFd errFile(::open((folder / "err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    const test::PseudoTerminal terminal;
    const int err = errorToTerminal ? terminal.slave.get() : errFile.get();
    const int status = test::runWithStreams({}, {in.get(), out.get(), err}, folder.path().string());
    Outcome outcome{status, errorToTerminal ? terminal.readAvailable() : test::readFile(folder / "err"),
                    test::readFile(folder / "o.txt")};
    for (std::size_t at; (at = outcome.err.find('\r')) != std::string::npos;) outcome.err.erase(at, 1);
    return outcome;
}

TEST(ForgottenOptionsProgram, ATerminalIsToldThatTheInteractiveProgramReadsNames) {
    const Outcome quiet = runWithoutOptions(false);
    const Outcome told = runWithoutOptions(true);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(told.err, hint);
    // The behaviour itself stays: the same end, the same report.
    EXPECT_EQ(told.status, quiet.status);
    EXPECT_EQ(told.out, quiet.out);
    EXPECT_NE(told.status, 0);
}

} // namespace
} // namespace qts
