// The place of a fault in UTF-16 through the real program: the byte order mark that UTF-16
// reads is no character of the text and takes no column, while U+FEFF read in UTF-16LE or
// UTF-16BE is a character and takes one. The byte offset counts the mark in both.
#include "cli/CliRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qts {
namespace {

using test::CliRun;
using test::runCli;

TEST(Utf16MarkColumnProgram, TheMarkTakesNoColumn) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string place;
    };
    // П, then a high surrogate with nothing after it.
    const std::string little("\xFF\xFE\x1F\x04\x00\xD8", 6);
    const std::string big("\xFE\xFF\x04\x1F\xD8\x00", 6);
    const std::string fault = "not valid UTF-16 (unit D800h, a high surrogate with no low one after it)";
    const std::vector<Case> cases = {
        {{"-f", "UTF-16", "-t", "UTF-8"}, little, "line 1, column 2, byte offset 4"},
        {{"-f", "UTF-16", "-t", "UTF-8"}, big, "line 1, column 2, byte offset 4"},
        {{"-f", "UTF-16", "-t", "CP1251", "--strict"}, little, "line 1, column 2, byte offset 4"},
        {{"-f", "UTF-16LE", "-t", "UTF-8"}, little, "line 1, column 3, byte offset 4"},
        {{"-f", "UTF-16BE", "-t", "UTF-8"}, big, "line 1, column 3, byte offset 4"},
        // The mark and a line: the second line's columns were never the mark's.
        {{"-f", "UTF-16", "-t", "UTF-8"}, std::string("\xFF\xFE\x41\x00\x0A\x00\x42\x00\x00\xD8", 10),
         "line 2, column 2, byte offset 8"},
    };
    for (const Case& c : cases) {
        for (const bool fromPipe : {false, true}) {
            const CliRun run = runCli({.args = c.args, .input = c.input, .inputFromPipe = fromPipe});
            EXPECT_EQ(run.status, 81) << c.args[1];
            EXPECT_EQ(run.err, "qts-decoder: (standard input): " + c.place + ": " + fault + "\n")
                << c.args[1] << (fromPipe ? " from a pipe" : "");
        }
    }
}

TEST(Utf16MarkColumnProgram, AnUnmappableCharacterAfterTheMark) {
    // The mark, П, and the em dash CP866 lacks.
    const std::string text("\xFF\xFE\x1F\x04\x14\x20", 6);
    for (const char* from : {"UTF-16", "auto"}) {
        const CliRun run = runCli({.args = {"-f", from, "-t", "CP866", "--strict"}, .input = text});
        EXPECT_EQ(run.status, 80) << from;
        EXPECT_EQ(run.err,
                  "qts-decoder: (standard input): line 1, column 2, byte offset 4: U+2014 has no character in CP866\n")
            << from;
    }
}

} // namespace
} // namespace qts
