// The built program with its standard streams closed, standard output on one of its inputs,
// and `-o -`: what cat and iconv do, with glibc's iconv as the oracle where bytes matter.
#include "cli/StreamSpawn.h"
#include "support/FileBytes.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qts {
namespace {

using test::closedStream;
using test::readFile;
using test::runWithStreams;
using test::writeFile;

constexpr char russianCp866[] = "\x8f\xe0\xa8\xa2\xa5\xe2\n"; // Привет
// The same word in Windows-1251. Both pages give each letter one byte, so the two strings have
// equal length and differ just in the six letters; the newline is the same.
constexpr char russianCp1251[] = "\xcf\xf0\xe8\xe2\xe5\xf2\n";

// The folder must stay the first member: the three paths after it are built from it as they are
// initialised.
struct Files {
    test::TemporaryFolder folder;
    std::string input = folder / "in.txt";
    std::string out = folder / "out";
    std::string err = folder / "err";

    Files() { writeFile(input, russianCp866); }
    // Close-on-exec keeps this descriptor itself out of the program, which gets just the copies
    // made for its streams 0 to 2. The mode 0600 matters only with O_CREAT. A failed open is
    // reported and the test runs on.
    int open(const std::string& name, int flags) const {
        const int fd = ::open(name.c_str(), flags | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0) << name;
        return fd;
    }
};

struct ClosedCase {
    std::string what;
    std::vector<std::string> args; // "IN" stands for the input file
    bool stdinClosed, stdoutClosed;
    int status;              // 0: any failure
    std::string message;     // on standard error
    std::string output;      // on standard output when it is open
};

TEST(StandardStreamsProgram, AClosedStandardStreamIsABadFileDescriptor) {
    // With a closed input followed by IN, the unreadable input makes the run fail but does not
    // stop it: IN is still converted, so both a message and output are expected.
    const std::vector<ClosedCase> cases = {
        {"--help", {"--help"}, false, true, 1,
         "qts-decoder: write error: Bad file descriptor\n", ""},
        {"--version", {"--version"}, false, true, 1,
         "qts-decoder: write error: Bad file descriptor\n", ""},
        {"a file to a closed output", {"-f", "cp866", "-t", "cp1251", "IN"}, false, true, 0,
         "qts-decoder: (standard output): cannot write: Bad file descriptor\n", ""},
        {"a closed input", {"-f", "cp866", "-t", "cp1251"}, true, false, 0,
         "qts-decoder: (standard input): cannot read: Bad file descriptor\n", ""},
        {"a closed input, then a file", {"-f", "cp866", "-t", "cp1251", "-", "IN"}, true, false,
         0, "qts-decoder: (standard input): cannot read: Bad file descriptor\n", russianCp1251},
        {"--strict from a closed input", {"--strict", "-f", "cp866", "-t", "cp1251"}, true,
         false, 0, "qts-decoder: (standard input): cannot read: Bad file descriptor\n", ""},
        {"--detect of a closed input", {"--detect"}, true, false, 0,
         "qts-decoder: (standard input): cannot read: Bad file descriptor\n", ""},
        // The same number as a conversion gives for the same closed output.
        {"a file converted to a closed output", {"-f", "cp866", "-t", "cp1251", "IN"}, false, true, 57,
         "qts-decoder: (standard output): cannot write: Bad file descriptor\n", ""},
        {"--detect of a file to a closed output", {"--detect", "IN"}, false, true, 57,
         "qts-decoder: (standard output): cannot write: Bad file descriptor\n", ""},
    };
    for (const ClosedCase& c : cases) {
        SCOPED_TRACE(c.what);
        // New for each case, so the files opened below with O_CREAT and no O_TRUNC start empty.
        Files files;
        std::vector<std::string> args = c.args;
        for (std::string& arg : args)
            if (arg == "IN") arg = files.input;
        const int out = c.stdoutClosed ? closedStream : files.open(files.out, O_WRONLY | O_CREAT);
        const int err = files.open(files.err, O_WRONLY | O_CREAT);
        const int in = c.stdinClosed ? closedStream : files.open(files.input, O_RDONLY);
        // This returns only once the program has ended, so the files read below hold all it wrote.
        const int status = runWithStreams(args, {in, out, err});
        for (int fd : {in, out, err})
            if (fd >= 0) ::close(fd);
        // The conversion to a closed output stands in the table twice: with 0 it passes on any
        // failure, with 57 on that number alone.
        if (c.status != 0) {
            EXPECT_EQ(status, c.status);
        } else {
            EXPECT_NE(status, 0);
        }
        EXPECT_EQ(readFile(files.err), c.message);
        // With standard output closed, the out file was never created, so there is nothing to
        // read.
        if (!c.stdoutClosed) {
            EXPECT_EQ(readFile(files.out), c.output);
        }
    }
}

// The names are put in relative to the folder the program runs in, which is why the messages say
// a.txt without the temporary path.
struct SameCase {
    std::string what;
    std::vector<std::string> args; // "A" is the file standard output appends to, "B" another
    bool stdinIsA;
    std::string message;
};

// `cmd a.txt b.txt >> a.txt` would read a.txt as it grows, for ever: a.txt is refused, b.txt
// still converted, and a.txt keeps what it had with b.txt's result after it.
TEST(StandardStreamsProgram, StandardOutputThatIsAnInputIsRefusedAsCatRefusesIt) {
    const std::vector<SameCase> cases = {
        {"named", {"-f", "cp866", "-t", "cp1251", "A", "B"}, false,
         "qts-decoder: a.txt: input file is output file\n"},
        {"named, --strict", {"--strict", "-f", "cp866", "-t", "cp1251", "A", "B"}, false,
         "qts-decoder: a.txt: input file is output file\n"},
        {"standard input", {"-f", "cp866", "-t", "cp1251", "-", "B"}, true,
         "qts-decoder: (standard input): input file is output file\n"},
    };
    for (const SameCase& c : cases) {
        SCOPED_TRACE(c.what);
        Files files;
        const std::string a = files.folder / "a.txt", b = files.folder / "b.txt";
        // Text already there shows whether a.txt was kept, and whether it was read: its four bytes
        // would come out a second time if it had been converted.
        writeFile(a, "old\n");
        writeFile(b, russianCp866);
        std::vector<std::string> args = c.args;
        for (std::string& arg : args) {
            if (arg == "A") arg = "a.txt";
            if (arg == "B") arg = "b.txt";
        }
        // O_APPEND makes this descriptor act as the shell's >> does. Without it writing would
        // begin at offset 0, and the seven bytes of b.txt's result would cover the four of
        // "old\n".
        const int out = files.open(a, O_WRONLY | O_APPEND);
        const int err = files.open(files.err, O_WRONLY | O_CREAT);
        // For the "-" case a.txt is opened a second time, so input and output are separate
        // descriptors that share nothing but the file. In the named cases standard input is b.txt,
        // which no "-" asks for.
        const int in = c.stdinIsA ? files.open(a, O_RDONLY) : files.open(b, O_RDONLY);
        const int status = runWithStreams(args, {in, out, err}, files.folder.path().string());
        for (int fd : {in, out, err}) ::close(fd);
        EXPECT_EQ(status, 83);
        EXPECT_EQ(readFile(files.err), c.message);
        // Four old bytes, then seven from b.txt: eleven in all, with nothing of a.txt converted in
        // between.
        EXPECT_EQ(readFile(a), std::string("old\n") + russianCp1251);
    }
}

// As for iconv, `-o -` is standard output, not a file named "-".
TEST(StandardStreamsProgram, OutputDashIsStandardOutput) {
    // The dash is given as a separate argument, joined to the short option and joined to the long
    // one; the three must act alike.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-f", "cp866", "-t", "cp1251", "-o", "-", "in.txt"},
          std::vector<std::string>{"-f", "cp866", "-t", "cp1251", "-o-", "in.txt"},
          std::vector<std::string>{"-f", "cp866", "-t", "cp1251", "--output=-", "in.txt"}}) {
        SCOPED_TRACE(args[5]);
        Files files;
        const int out = files.open(files.out, O_WRONLY | O_CREAT);
        const int err = files.open(files.err, O_WRONLY | O_CREAT);
        const int in = files.open(files.input, O_RDONLY);
        // Run inside the folder, so that in.txt is found there and a file wrongly named "-" would
        // appear where the last check looks.
        const int status = runWithStreams(args, {in, out, err}, files.folder.path().string());
        for (int fd : {in, out, err}) ::close(fd);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(readFile(files.out), russianCp1251);
        EXPECT_EQ(readFile(files.err), "");
        EXPECT_FALSE(std::filesystem::exists(files.folder / "-"));
    }
}

} // namespace
} // namespace qts
