// -f auto through the real program on inputs detected in the target page itself: -i leaves
// such a file as it is (the same file, its hard links kept), but only once every byte has
// been found to have its character there, as every other output finds it, and "already in
// PAGE, left unchanged" is said only of an input that was.
#include "cli/CliRun.h"
#include "support/FileBytes.h"
#include "support/IconvOracle.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace qts {
namespace {

using test::CliRun;
using test::readFile;
using test::runCli;
using test::writeFile;

const std::string line = "Съешь же ещё этих мягких французских булок, да выпей чаю.\n";

// The line 20,000 times: far more than detection weighs, so what follows is not seen by it.
std::string longText(const std::string& page) {
    IconvOracle iconv("UTF-8", page.c_str());
    const std::string one = iconv.convertText(line).value();
    std::string text;
    for (int i = 0; i < 20000; ++i) text += one;
    return text;
}

TEST(AutoAlreadyInPageProgram, AFaultPastWhatDetectionWeighedLeavesTheFileAndIsReported) {
    struct Case {
        std::string page;
        std::string tail;  // the bytes the page has no character for, or that are not its text
        int status;
        std::string fault;
    };
    const std::vector<Case> cases = {
        {"CP1251", "\x98\n", 80, "byte 98h has no character in CP1251"},
        {"UTF-8", "\xFF\n", 81, "not valid UTF-8 (byte FFh)"},
    };
    for (const Case& c : cases) {
        const test::TemporaryFolder folder;
        const std::string name = folder / "text.txt";
        const std::string text = longText(c.page);
        const std::string content = text + c.tail;
        writeFile(name, content);
        const CliRun run = runCli({.args = {"-f", "auto", "-t", c.page, "-i", name}, .input = ""});
        EXPECT_EQ(run.status, c.status) << c.page;
        EXPECT_EQ(readFile(name), content) << c.page;
        EXPECT_EQ(run.err, "qts-decoder: " + name + ": line 20001, column 1, byte offset " +
                               std::to_string(text.size()) + ": " + c.fault + "\nqts-decoder: " + name +
                               ": left as it was\n")
            << c.page;

        const CliRun out = runCli({.args = {"-f", "auto", "-t", c.page, name}, .input = ""});
        EXPECT_EQ(out.status, c.status) << c.page;
        EXPECT_EQ(out.err, "qts-decoder: " + name + ": line 20001, column 1, byte offset " +
                               std::to_string(text.size()) + ": " + c.fault + "\n")
            << c.page;
    }
}

TEST(AutoAlreadyInPageProgram, AWholeInputIsSaidToBeLeftUnchanged) {
    for (const std::string page : {"CP1251", "KOI8-R", "UTF-8"}) {
        const test::TemporaryFolder folder;
        const std::string name = folder / "text.txt";
        const std::string text = longText(page);
        writeFile(name, text);
        const CliRun run = runCli({.args = {"-f", "auto", "-t", page, "-i", name}, .input = ""});
        EXPECT_EQ(run.status, 0) << page;
        EXPECT_EQ(readFile(name), text) << page;
        EXPECT_EQ(run.err, "qts-decoder: " + name + ": already in " + page + ", left unchanged\n") << page;
    }
}

TEST(AutoAlreadyInPageProgram, TheFileItselfIsLeftWithItsHardLinks) {
    // UTF-8 and UTF-16 were written anew, the same bytes in another file, which parted the
    // hard links of the file "left unchanged".
    for (const std::string page : {"CP1251", "UTF-8", "UTF-16LE", "UTF-16BE"}) {
        const test::TemporaryFolder folder;
        const std::string name = folder / "text.txt";
        const std::string link = folder / "link.txt";
        const std::string text = longText(page);
        writeFile(name, text);
        ASSERT_EQ(::link(name.c_str(), link.c_str()), 0);
        struct stat before {};
        ASSERT_EQ(::stat(name.c_str(), &before), 0);
        const CliRun run = runCli({.args = {"-f", "auto", "-t", page, "-i", name}, .input = ""});
        EXPECT_EQ(run.status, 0) << page << ": " << run.err;
        EXPECT_EQ(run.err, "qts-decoder: " + name + ": already in " + page + ", left unchanged\n") << page;
        struct stat after {};
        ASSERT_EQ(::stat(name.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << page;
        EXPECT_EQ(after.st_nlink, 2u) << page;
        EXPECT_EQ(readFile(name), text) << page;
    }
}

} // namespace
} // namespace qts
