// The program leaves standard input where a sequential read would have left it, so that in
// `(qts-decoder ...; cat) < file` the next reader goes on after what was converted, also
// when the workers read the file at offsets of their own, and when a conversion that stops
// at a fault has read blocks ahead of it.
#include "support/FileBytes.h"
#include "support/IconvOracle.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace qts {
namespace {

// Runs `args` with `in` as its standard input, standard output into the file `out` and
// standard error to /dev/null; returns the exit status, -1 when a signal ended it.
int runWithInput(int in, const std::string& out, std::vector<std::string> args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

// Runs the program with `input` open as its standard input and output to /dev/null; returns
// its exit status and where it left the input's shared offset.
struct Left {
    int status;
    off_t offset;
};

Left runOver(const std::string& input, std::vector<std::string> args) {
    const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(in, 0);
    args.insert(args.begin(), QTS_BINARY_PATH);
    const int status = runWithInput(in, "/dev/null", std::move(args));
    const off_t offset = ::lseek(in, 0, SEEK_CUR);
    ::close(in);
    return {status, offset};
}

// Several blocks of Windows-1251 text, so the workers convert it.
std::string windowsText(std::size_t size) {
    const std::string line = "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0!\n"; // Привет, мир!
    std::string text;
    while (text.size() < size) text += line;
    text.resize(size);
    return text;
}

// Runs `(qts-decoder ARGS; cat) < input` as a script would; returns the program's exit status
// and what `cat` read after it.
struct Rest {
    int status;
    std::string read;
};

Rest runThenCat(const std::string& input, const std::string& rest, std::vector<std::string> args) {
    const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(in, 0);
    args.insert(args.begin(), {"/bin/sh", "-c", "\"$0\" \"$@\" >/dev/null 2>&1; status=$?; cat; exit $status",
                               QTS_BINARY_PATH});
    const int status = runWithInput(in, rest, std::move(args));
    ::close(in);
    return {status, test::readFile(rest)};
}

std::string utf8Text(std::size_t size) {
    const std::string line = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, "
                             "\xD0\xBC\xD0\xB8\xD1\x80!\n"; // Привет, мир!
    std::string text;
    while (text.size() < size) text += line;
    text.resize(size / line.size() * line.size());
    return text;
}

struct StopCase {
    const char* name;
    std::string text;  // the input up to the fault
    std::string fault; // the bytes it stops at, then the input once more
    std::vector<std::string> args;
    bool intoFile; // -o, else standard output
    int status;
};

// Wherever the program stops and whatever it had read ahead, the next reader of the input
// starts at the fault: nothing converted is read twice, nothing after it lost.
TEST(InputOffsetProgram, AFaultLeavesTheInputAtTheFaultForTheNextReader) {
    const std::string djeUtf8 = "\xD0\x82"; // Ђ, which CP866 lacks
    const std::vector<StopCase> cases = {
        {"strict UTF-8 to standard output, in the first block", utf8Text(300), djeUtf8,
         {"--strict", "-f", "UTF-8", "-t", "CP866"}, false, 80},
        {"strict UTF-8 to standard output, in the third block", utf8Text(600 * 1024), djeUtf8,
         {"--strict", "-f", "UTF-8", "-t", "CP866"}, false, 80},
        {"strict UTF-8 into a file, in the first block", utf8Text(300), djeUtf8,
         {"--strict", "-f", "UTF-8", "-t", "CP866"}, true, 80},
        {"strict Windows-1251 to standard output", windowsText(300 * 1024), "\x80",
         {"--strict", "-f", "CP1251", "-t", "CP866"}, false, 80},
        {"invalid UTF-8 to standard output", utf8Text(300 * 1024), "\xFF",
         {"-f", "UTF-8", "-t", "CP866"}, false, 81},
        // UTF-8 read as Windows-1251 and saved as UTF-8, then a line pasted in as it was.
        {"a repair stopped by a part its chain cannot have made",
         IconvOracle("CP1251", "UTF-8").convertText(utf8Text(300)).value(), utf8Text(30),
         {"--repair", "-t", "UTF-8"}, false, 84},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder folder;
        const std::string input = folder / "in.txt";
        const std::string after = c.fault + c.text;
        test::writeFile(input, c.text + after);
        std::vector<std::string> args = c.args;
        if (c.intoFile) args.insert(args.end(), {"-o", folder / "out.txt"});
        const Rest rest = runThenCat(input, folder / "rest.txt", args);
        EXPECT_EQ(rest.status, c.status);
        EXPECT_EQ(rest.read.size(), after.size());
        EXPECT_TRUE(rest.read == after);
    }
}

TEST(InputOffsetProgram, AConvertedInputIsLeftAtItsEnd) {
    test::TemporaryFolder folder;
    const std::string input = folder / "in.txt";
    const std::string text = windowsText(3 * 1024 * 1024 + 17);
    test::writeFile(input, text);
    for (const char* to : {"cp866", "utf-8"}) {
        SCOPED_TRACE(to);
        const Left left = runOver(input, {"-f", "cp1251", "-t", to});
        EXPECT_EQ(left.status, 0);
        EXPECT_EQ(left.offset, static_cast<off_t>(text.size()));
    }
}

TEST(InputOffsetProgram, AStrictFaultLeavesTheInputAtTheFault) {
    test::TemporaryFolder folder;
    const std::string input = folder / "in.txt";
    std::string text = windowsText(3 * 1024 * 1024);
    const std::size_t fault = 2 * 1024 * 1024 + 5;
    text[fault] = '\x80'; // Ђ, which CP866 lacks
    test::writeFile(input, text);
    // Into a file, so the workers convert it (to standard output a check pass goes first).
    const Left left = runOver(input, {"--strict", "-f", "cp1251", "-t", "cp866", "-o",
                                      folder / "out.txt"});
    EXPECT_EQ(left.status, 80);
    EXPECT_EQ(left.offset, static_cast<off_t>(fault));
}

// A repair into a regular file undoes long ranges of the input side by side: one that stops
// in the middle of a range, past the ranges after it that were undone already, writes what
// undoing in order writes before the stop, and leaves the input at the stop.
TEST(InputOffsetProgram, ARepairInRangesStopsWhereUndoingInOrderStops) {
    test::TemporaryFolder folder;
    const std::string input = folder / "in.txt";
    const std::string output = folder / "out.txt";
    const std::string original = utf8Text(1800 * 1024);
    // UTF-8 read as Windows-1251 and saved as UTF-8, then a line pasted in as it was.
    const std::string damaged = IconvOracle("CP1251", "UTF-8").convertText(original).value();
    const std::string after = utf8Text(30) + damaged;
    test::writeFile(input, damaged + after);
    const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(in, 0);
    const int status = runWithInput(in, output, {QTS_BINARY_PATH, "--repair", "-t", "UTF-8"});
    const off_t offset = ::lseek(in, 0, SEEK_CUR);
    ::close(in);
    EXPECT_EQ(status, 84);
    EXPECT_EQ(offset, static_cast<off_t>(damaged.size()));
    const std::string written = test::readFile(output);
    EXPECT_EQ(written.size(), original.size());
    EXPECT_TRUE(written == original);
}

} // namespace
} // namespace qts
