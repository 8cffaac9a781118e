// ASCII is the same bytes in every single-byte page and in UTF-8, but not in UTF-16: -f auto
// and --repair into UTF-16 write the ASCII of an input as UTF-16 too, whether the input is
// all ASCII or its ASCII was handed on from a pipe before its page was known.
#include "cli/CliRun.h"
#include "support/FileBytes.h"
#include "support/IconvOracle.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qts {
namespace {

using test::CliRun;
using test::runCli;

// More ASCII than a pipe delivers at once, so that it is handed on before the text comes.
std::string longAscii() {
    std::string ascii;
    while (ascii.size() < 300000) ascii += "hello world, the build runs on every preset\n";
    return ascii;
}

const std::string russian = "Привет, как дела? Всё хорошо, спасибо. Съешь же ещё этих мягких французских булок.\n";

struct Input {
    const char* what;
    std::string text; // as UTF-8
    CodePage page;    // what the input is written in
};

std::vector<Input> inputs() {
    return {
        {"ASCII", "hello world\n", CodePage::Utf8},
        {"long ASCII", longAscii(), CodePage::Utf8},
        {"ASCII then CP1251", longAscii() + russian + russian, CodePage::Windows1251},
        {"ASCII then KOI8-R", longAscii() + russian + russian, CodePage::Koi8R},
        {"ASCII then UTF-8", longAscii() + russian + russian, CodePage::Utf8},
    };
}

TEST(AutoAsciiIntoUtf16Program, TheAsciiIsWrittenAsUtf16) {
    const std::vector<std::vector<std::string>> actions = {{"-f", "auto"}, {"--repair"}};
    for (const Input& input : inputs()) {
        const std::string bytes = encodedIn(input.text, input.page);
        for (const CodePage target : {CodePage::Utf16, CodePage::Utf16Le, CodePage::Utf16Be}) {
            const std::string expected = encodedIn(input.text, target);
            for (const std::vector<std::string>& action : actions) {
                for (const bool fromPipe : {false, true}) {
                    std::vector<std::string> args = action;
                    args.insert(args.end(), {"-t", IconvOracle::name(target), "-s"});
                    const CliRun run = runCli({.args = args, .input = bytes, .inputFromPipe = fromPipe});
                    const std::string what = std::string(input.what) + ", " + action[0] + " into " +
                                             IconvOracle::name(target) + (fromPipe ? " from a pipe" : "");
                    EXPECT_EQ(run.status, 0) << what << ": " << run.err;
                    EXPECT_EQ(run.out.size(), expected.size()) << what;
                    EXPECT_TRUE(run.out == expected) << what;
                }
            }
        }
    }
}

TEST(AutoAsciiIntoUtf16Program, AnAsciiFileConvertsInPlace) {
    test::TemporaryFolder folder;
    const std::string file = folder / "notes.txt";
    for (const char* action : {"auto", "repair"}) {
        test::writeFile(file, "hello world\n");
        const std::vector<std::string> args = std::string(action) == "auto"
                                                  ? std::vector<std::string>{"-f", "auto", "-t", "UTF-16LE", "-i", file}
                                                  : std::vector<std::string>{"--repair", "-t", "UTF-16LE", "-i", file};
        const CliRun run = runCli({.args = args, .input = ""});
        EXPECT_EQ(run.status, 0) << action << ": " << run.err;
        EXPECT_EQ(test::readFile(file), encodedIn("hello world\n", CodePage::Utf16Le)) << action;
    }
}

} // namespace
} // namespace qts
