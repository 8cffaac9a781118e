// -f auto and --repair through the real program on a pipe whose code page cannot be told,
// after a long stretch of ASCII that detection hands on as it reads past it: the message
// says that ASCII was written only where it stays (standard output without --strict, an -o
// device), and "nothing written" where the result is dropped with the input.
#include "cli/CliRun.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qts {
namespace {

using test::CliRun;
using test::runCli;

// Read as CP1251 and as ISO-8859-5 alike plausibly: detection names neither.
const std::string ambiguous = std::string(3 << 20, 'a') + "\n\xC0\xC1\xC2\n";
const std::string refused = "qts-decoder: (standard input): cannot tell which code page it is in: CP1251 or "
                            "ISO-8859-5 (give it with -f); ";

TEST(UnknownPageWrittenPartProgram, TheAsciiHandedOnIsWrittenOnlyWhereItStays) {
    const std::vector<std::vector<std::string>> modes = {{"-f", "auto", "-t", "UTF-8"}, {"--repair", "-t", "UTF-8"}};
    for (const std::vector<std::string>& args : modes) {
        const std::string& mode = args[0];

        const CliRun out = runCli({.args = args, .input = ambiguous, .inputFromPipe = true});
        EXPECT_EQ(out.status, 82) << mode;
        ASSERT_FALSE(out.out.empty()) << mode;
        EXPECT_EQ(out.out, ambiguous.substr(0, out.out.size())) << mode;
        EXPECT_EQ(out.err, refused + "only its ASCII before byte offset " + std::to_string(out.out.size()) +
                               " written\n")
            << mode;

        std::vector<std::string> strict = args;
        strict.push_back("--strict");
        const CliRun spooled = runCli({.args = strict, .input = ambiguous, .inputFromPipe = true});
        EXPECT_EQ(spooled.status, 82) << mode;
        EXPECT_EQ(spooled.out, "") << mode;
        EXPECT_EQ(spooled.err, refused + "nothing written\n") << mode;

        const test::TemporaryFolder folder;
        const std::string target = folder / "out.txt";
        std::vector<std::string> toFile = args;
        toFile.insert(toFile.end(), {"-o", target});
        const CliRun file = runCli({.args = toFile, .input = ambiguous, .inputFromPipe = true});
        EXPECT_EQ(file.status, 82) << mode;
        EXPECT_FALSE(std::filesystem::exists(target)) << mode;
        EXPECT_EQ(file.err, refused + "nothing written\nqts-decoder: " + target + ": not created\n") << mode;
    }
}

} // namespace
} // namespace qts
