// The line of --detect -v, and the note of -f auto -v, name a runner-up only where there is
// one: ASCII, UTF-16 and UTF-8 after its byte order mark leave no other page to name.
#include "cli/CliRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qts {
namespace {

using test::CliRun;
using test::runCli;

TEST(DetectVerboseRunnerUpProgram, NamesNoneWhereThereIsNone) {
    struct Case {
        const char* what;
        std::string input;
        std::string answer; // what follows "NAME: " (--detect) or "detected " (-f auto)
    };
    const std::vector<Case> cases = {
        {"ASCII", "hello\n", "ASCII (confidence 1.00)"},
        {"empty", "", "ASCII (confidence 1.00)"},
        // "Ты где?", little-endian after the mark.
        {"UTF-16", std::string("\xFF\xFE\x22\x04\x4B\x04\x20\x00\x33\x04\x34\x04\x35\x04\x3F\x00", 16),
         "UTF-16LE (confidence 1.00, Russian)"},
        {"UTF-8 after its mark", "\xEF\xBB\xBF" "abc", "UTF-8 (confidence 1.00)"},
    };
    for (const Case& c : cases) {
        for (const bool fromPipe : {false, true}) {
            const CliRun detect = runCli({.args = {"--detect", "-v"}, .input = c.input, .inputFromPipe = fromPipe});
            EXPECT_EQ(detect.status, 0) << c.what;
            EXPECT_EQ(detect.out, "-: " + c.answer + "\n") << c.what;
            const CliRun convert = runCli({.args = {"-f", "auto", "-t", "UTF-8", "-v", "-s"},
                                           .input = c.input, .inputFromPipe = fromPipe});
            EXPECT_EQ(convert.status, 0) << c.what;
            EXPECT_NE(convert.err.find("qts-decoder: (standard input): detected " + c.answer + "\n"),
                      std::string::npos)
                << c.what << ": " << convert.err;
        }
    }
}

TEST(DetectVerboseRunnerUpProgram, NamesOneWhereThereIsOne) {
    const CliRun run = runCli({.args = {"--detect", "-v"}, .input = "Привет, как дела? Всё хорошо.\n"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.starts_with("-: UTF-8 (confidence 1.00, runner-up ")) << run.out;
    EXPECT_NE(run.out.find(", Russian)\n"), std::string::npos) << run.out;
}

} // namespace
} // namespace qts
