// An empty file name on the command line is a slip of the command line (an unset variable,
// say), whatever the action: refused before anything is read, with status 2, for --detect as
// for a conversion.
#include "cli/CliRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qts {
namespace {

using test::CliRun;
using test::runCli;

TEST(EmptyFileNameProgram, IsAUsageErrorForEveryAction) {
    const std::vector<std::vector<std::string>> commandLines = {
        {"-f", "cp866", "-t", "cp1251", ""},
        {"-f", "auto", "-t", "cp1251", ""},
        {"--repair", "-t", "utf-8", ""},
        {"--detect", ""},
        {"--detect", "-v", ""},
        {"--detect", "--repair", ""},
        {"--detect", "-", ""},
    };
    for (const std::vector<std::string>& args : commandLines) {
        const CliRun run = runCli({.args = args, .input = "hello\n"});
        EXPECT_EQ(run.status, 2) << args[0] << " " << args[1];
        EXPECT_EQ(run.out, "") << args[0] << " " << args[1];
        EXPECT_EQ(run.err, "qts-decoder: an empty file name\n"
                           "Try 'qts-decoder --help' for more information.\n")
            << args[0] << " " << args[1];
    }
}

} // namespace
} // namespace qts
