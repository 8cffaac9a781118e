#include "cli/CommandLine.h"
#include "support/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace qts {
namespace {

constexpr std::string_view usageLine = "Usage: qts-decoder [--help | --version]\n";

struct Outcome {
    std::optional<int> status;
    std::string out;
    std::string err;
};

Outcome handle(std::vector<std::string_view> args) {
    test::MemoryStream out, err;
    const auto status = handleCommandLine(args, out.file(), err.file());
    return {status, out.text(), err.text()};
}

TEST(CommandLine, NoArgumentsLeaveItToTheInteractiveProgram) {
    const Outcome outcome = handle({});
    EXPECT_EQ(outcome.status, std::nullopt);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
}

TEST(CommandLine, VersionPrintsNameAndVersionOnStandardOutput) {
    const Outcome outcome = handle({"--version"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "qts-decoder " QTS_VERSION "\n");
    EXPECT_EQ(outcome.err, "");
}

TEST(CommandLine, HelpTellsWhatTheProgramDoesAndHowItEnds) {
    const Outcome outcome = handle({"--help"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(outcome.out.starts_with(usageLine));
    for (std::string_view part :
         {"interactive", "F1  Dos => Win", "F2  Win => Dos", "F3  Dos => Koi-8",
          "F4  Koi-8 => Dos", "66 letters", "\n  0 ", "\n  2 ", "\n  130 ", "run-time error"}) {
        EXPECT_NE(outcome.out.find(part), std::string::npos) << part;
    }
    std::istringstream lines(outcome.out);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 80u) << line;
    }
    EXPECT_TRUE(outcome.out.ends_with("\n"));
}

TEST(CommandLine, AnythingElseGetsOneUsageLineOnStandardErrorAndStatus2) {
    const std::vector<std::vector<std::string_view>> refused = {
        {"--bogus"}, {"-h"}, {"letter.txt"}, {""}, {"--"}, {"--help", "letter.txt"},
        {"--version", "--help"}, {"letter.txt", "out.txt"}, {"\x1b[2J"},
    };
    for (const auto& args : refused) {
        const Outcome outcome = handle(args);
        EXPECT_EQ(outcome.status, commandLineMisuse) << args[0];
        EXPECT_EQ(outcome.out, "") << args[0];
        EXPECT_EQ(outcome.err, usageLine) << args[0];
    }
}

TEST(CommandLine, AnUnwritableHelpIsAFailureWithAMessage) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> full(std::fopen("/dev/full", "w"),
                                                               &std::fclose);
    if (full == nullptr) GTEST_SKIP() << "no /dev/full";
    for (std::string_view option : {"--help", "--version"}) {
        test::MemoryStream err;
        const std::vector<std::string_view> args = {option};
        EXPECT_EQ(handleCommandLine(args, full.get(), err.file()), 1) << option;
        EXPECT_EQ(err.text(), "qts-decoder: write error: No space left on device\n") << option;
        std::clearerr(full.get());
    }
}

} // namespace
} // namespace qts
