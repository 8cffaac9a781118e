// -f auto through the real program on a pipe: a byte the detected page has no character for,
// met past the first block, is placed by its line and column in the whole input, whatever
// page it converts into.
#include "cli/CliRun.h"
#include "support/IconvOracle.h"

#include <gtest/gtest.h>

#include <string>

namespace qts {
namespace {

using test::CliRun;
using test::runCli;

TEST(AutoPipeFaultPlaceProgram, AnUndefinedByteFarIntoAPipe) {
    IconvOracle iconv("UTF-8", "CP1251");
    const std::string line = iconv.convertText("Съешь же ещё этих мягких французских булок, да выпей чаю.\n").value();
    std::string text;
    for (int i = 0; i < 20000; ++i) text += line;
    const std::string input = text + "ok\x98\n";
    for (const char* to : {"CP1251", "KOI8-R", "UTF-8", "UTF-16"}) {
        const CliRun run = runCli({.args = {"-f", "auto", "-t", to}, .input = input, .inputFromPipe = true});
        EXPECT_EQ(run.status, 80) << to;
        EXPECT_EQ(run.err, "qts-decoder: (standard input): line 20001, column 3, byte offset " +
                               std::to_string(text.size() + 2) + ": byte 98h has no character in CP1251\n")
            << to;
    }
}

} // namespace
} // namespace qts
