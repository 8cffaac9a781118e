// -c and //IGNORE leave out what the target lacks, byte for byte as `iconv -c` does: the
// characters the target page lacks, the bytes the source page has no character for, and
// bytes that are not UTF-8. glibc's iconv program is the oracle.
#include "cli/CliRun.h"
#include "cli/StreamSpawn.h"
#include "support/FileBytes.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

namespace qts {
namespace {

using test::readFile;
using test::writeFile;

constexpr std::array<const char*, 4> pages{"CP866", "CP1251", "KOI8-R", "UTF-8"};

// Every byte of a single-byte page, those it has no character for among them.
std::string everyByte() {
    std::string bytes;
    for (int b = 1; b < 256; ++b) bytes.push_back(static_cast<char>(b));
    return bytes;
}

// UTF-8 with what no single-byte page has (an em dash is in CP1251 only, box drawing in
// CP866 and KOI8-R only), a decomposed й, and bytes that are not UTF-8 between.
const std::string utf8Mix =
    "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xe2\x80\x94 \xe2\x94\x80\xe2\x95\x90 "
    "caf\xc3\xa9 \xf0\x9f\x98\x80 \xd0\xb8\xcc\x86 \xe2\x84\x96 \xff a\x80 b\xe2\x94 c\xc0\xaf "
    "\xed\xa0\x80 \xd1\x91\n";

std::string repeated(const std::string& text, std::size_t atLeast) {
    std::string all;
    while (all.size() < atLeast) all += text;
    return all;
}

// What `iconv -c` writes for the file `input`.
std::string iconvOmitting(const test::TemporaryFolder& folder, const std::string& input,
                          const char* from, const char* to) {
    const std::string result = folder / "iconv.out";
    const std::string command = std::string("iconv -c -f ") + from + " -t " + to + " < '" +
                                input + "' > '" + result + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return readFile(result);
}

TEST(OmitProgram, LeavesOutWhatTheTargetLacksAsIconvDoes) {
    if (std::system("iconv --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no iconv";
    // One block and less, and several blocks, which go through the data path's workers.
    for (const std::size_t size : {std::size_t{1}, std::size_t{1} << 20}) {
        for (const char* from : pages) {
            test::TemporaryFolder folder;
            const std::string input = folder / "in";
            const bool utf8 = std::string(from) == "UTF-8";
            writeFile(input, repeated(utf8 ? utf8Mix : everyByte(), size));
            for (const char* to : pages) {
                const std::string expected = iconvOmitting(folder, input, from, to);
                for (const std::vector<std::string>& way :
                     {std::vector<std::string>{"-c", "-t", to},
                      std::vector<std::string>{"-t", std::string(to) + "//IGNORE"},
                      std::vector<std::string>{"-cs", "--to-code", to}}) {
                    SCOPED_TRACE(std::string(from) + " -> " + way[0] + " " + way.back() +
                                 ", " + std::to_string(size) + " bytes or more");
                    std::vector<std::string> args = {"-f", from, "-o", folder / "out", input};
                    args.insert(args.end(), way.begin(), way.end());
                    test::CliOptions options;
                    options.args = args;
                    const test::CliRun run = test::runCli(options);
                    EXPECT_EQ(run.status, 0) << run.err;
                    EXPECT_TRUE(readFile(folder / "out") == expected)
                        << readFile(folder / "out").size() << " bytes, iconv "
                        << expected.size();
                    const bool silent = way[0] == "-cs";
                    const bool leftOut = run.err.find("left out (-c)") != std::string::npos;
                    EXPECT_TRUE(silent ? run.err.empty() : leftOut || run.err.empty()) << run.err;
                }
            }
        }
    }
}

// Through standard output, from a pipe, where each block is converted as it comes.
TEST(OmitProgram, LeavesOutWhatTheTargetLacksFromAPipe) {
    if (std::system("iconv --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no iconv";
    test::TemporaryFolder folder;
    const std::string input = folder / "in";
    writeFile(input, repeated(utf8Mix, 600'000));
    for (const char* to : {"CP866", "CP1251", "KOI8-R"}) {
        SCOPED_TRACE(to);
        test::CliOptions options;
        options.args = {"-c", "-f", "utf-8", "-t", to};
        options.input = readFile(input);
        options.inputFromPipe = true;
        const test::CliRun run = test::runCli(options);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(run.out == iconvOmitting(folder, input, "UTF-8", to));
        EXPECT_NE(run.err.find("characters left out (-c)"), std::string::npos) << run.err;
    }
}

} // namespace
} // namespace qts
