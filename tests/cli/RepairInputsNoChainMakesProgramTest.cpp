// --repair through the real program on inputs no chain of wrong readings makes: UTF-16 (with
// its mark or without, whole or cut in a unit), ASCII with NUL bytes, and the byte order mark
// of UTF-8 before clean text or none. They are detected as --detect detects them and converted
// as -f auto converts them, never "undone".
#include "cli/CliRun.h"
#include "support/IconvOracle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qts {
namespace {

using test::CliRun;
using test::runCli;

const std::string russian = "Съешь же ещё этих мягких французских булок, да выпей чаю.\n";

std::string iconvText(const char* from, const char* to, const std::string& bytes) {
    IconvOracle iconv(from, to);
    return iconv.convertText(bytes).value();
}

TEST(RepairInputsNoChainMakesProgram, Utf16IsConvertedAsItIs) {
    struct Case {
        const char* page; // iconv's name, to make the input in
        std::string text;
        std::string detected;
    };
    const std::vector<Case> cases = {
        {"UTF-16LE", russian, "UTF-16LE"},
        {"UTF-16BE", russian, "UTF-16BE"},
        {"UTF-16", russian, "UTF-16LE"}, // with its mark
        // Letters alone: no unit has a NUL byte.
        {"UTF-16LE", "ПриветМирДрузья", "UTF-16LE"},
    };
    for (const Case& c : cases) {
        const std::string bytes = iconvText("UTF-8", c.page, c.text);
        for (const bool fromPipe : {false, true}) {
            const CliRun run = runCli({.args = {"--repair", "-t", "UTF-8"}, .input = bytes, .inputFromPipe = fromPipe});
            EXPECT_EQ(run.status, 0) << c.page << ": " << run.err;
            EXPECT_EQ(run.out, c.text) << c.page;
            EXPECT_EQ(run.err, "") << c.page;
        }
        const CliRun detect = runCli({.args = {"--detect", "--repair"}, .input = bytes});
        EXPECT_EQ(detect.out, "-: " + c.detected + "\n") << c.page;
    }
}

TEST(RepairInputsNoChainMakesProgram, Utf16CutInAUnitIsAnError) {
    // The mark, П, and one byte of the next unit.
    const std::string cut("\xFF\xFE\x1F\x04\x40", 5);
    const CliRun run = runCli({.args = {"--repair", "-t", "UTF-8"}, .input = cut});
    EXPECT_EQ(run.status, 81) << run.err;
    EXPECT_EQ(run.out, "П");
    EXPECT_EQ(run.err, "qts-decoder: (standard input): line 1, column 2, byte offset 4: not valid UTF-16 "
                       "(the input ends in the middle of a unit, byte 40h)\n");
    const CliRun detect = runCli({.args = {"--detect", "--repair"}, .input = cut});
    EXPECT_EQ(detect.out, "-: UTF-16LE\n");
}

TEST(RepairInputsNoChainMakesProgram, NulBytesAreBinaryDataAsForDetect) {
    const std::vector<std::string> inputs = {std::string(10000, '\0'), std::string("hello\0\0\0world\n", 14)};
    for (const std::string& input : inputs) {
        const CliRun detect = runCli({.args = {"--detect", "--repair"}, .input = input});
        EXPECT_EQ(detect.out, "-: unknown\n");
        const CliRun run = runCli({.args = {"--repair", "-t", "UTF-8"}, .input = input});
        EXPECT_EQ(run.status, 82);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "qts-decoder: (standard input): cannot tell which code page it is in (give it "
                           "with -f); nothing written\n");
    }
}

TEST(RepairInputsNoChainMakesProgram, Utf8AfterItsMarkIsLeftAsItIs) {
    const std::string mark = "\xEF\xBB\xBF";
    // The mark alone was "undone" into ПЛП, the mark and ASCII into ╤╗┐ and the ASCII.
    for (const std::string& text : {mark, mark + "Hello world\n", mark + russian}) {
        for (const bool fromPipe : {false, true}) {
            const CliRun run = runCli({.args = {"--repair", "-t", "UTF-8"}, .input = text, .inputFromPipe = fromPipe});
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out, text);
            EXPECT_EQ(run.err, "qts-decoder: (standard input): already in UTF-8, left unchanged\n");
        }
        const CliRun detect = runCli({.args = {"--detect", "--repair"}, .input = text});
        EXPECT_EQ(detect.out, "-: UTF-8\n");
    }
}

} // namespace
} // namespace qts
