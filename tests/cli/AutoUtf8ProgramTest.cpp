// With -f auto, a file detected as UTF-8 and converted to UTF-8 is still checked as a whole:
// detection reads only its first bytes, and an invalid sequence after them is an error, as
// with -f utf-8.
#include "cli/CliRun.h"
#include "codepages/Detection.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace qts {
namespace {

using test::CliRun;
using test::runCli;

CliRun run(std::vector<std::string> args, const std::string& input = "", bool fromPipe = false) {
    test::CliOptions options;
    options.args = std::move(args);
    options.input = input;
    options.inputFromPipe = fromPipe;
    return runCli(options);
}

TEST(AutoUtf8Program, InvalidUtf8PastTheSampleIsAnError) {
    std::string text;
    while (text.size() < detectionSampleLimit + 4096)
        text += "\u0421\u044A\u0435\u0448\u044C \u0436\u0435 \u0435\u0449\u0451 \u044D\u0442\u0438\u0445 "
                "\u043C\u044F\u0433\u043A\u0438\u0445 \u0431\u0443\u043B\u043E\u043A.\n";
    const std::size_t invalidAt = text.size();
    text += "\xFF tail\n";
    test::TemporaryFolder folder;
    const std::string input = folder / "in.txt";
    std::ofstream(input, std::ios::binary) << text;
    for (const bool fromPipe : {false, true}) {
        SCOPED_TRACE(fromPipe ? "from a pipe" : "from a file");
        const CliRun detected = fromPipe ? run({"-f", "auto", "-t", "utf-8"}, text, true)
                                         : run({"-f", "auto", "-t", "utf-8", input});
        EXPECT_EQ(detected.status, 81) << detected.err;
        EXPECT_NE(detected.err.find("not valid UTF-8 (byte FFh)"), std::string::npos)
            << detected.err;
        EXPECT_LE(detected.out.size(), invalidAt);
        EXPECT_EQ(detected.out, text.substr(0, detected.out.size()));
    }
    const CliRun named = run({"-f", "utf-8", "-t", "utf-8", input});
    EXPECT_EQ(named.status, 81) << named.err;
}

} // namespace
} // namespace qts
