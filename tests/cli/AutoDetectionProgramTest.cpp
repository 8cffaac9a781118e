// The built program with -f auto on inputs whose text beyond ASCII comes late: detection
// looks for it however far in, and the conversion checks the verdict to the end.
#include "cli/CliRun.h"
#include "support/FileBytes.h"
#include "support/IconvOracle.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qts {
namespace {

using test::CliOptions;
using test::CliRun;
using test::readFile;
using test::runCli;
using test::writeFile;

// More ASCII than any fixed first part of a file that detection might have trusted.
std::string asciiLines(std::size_t bytes) {
    // The line is 58 bytes with its newline and is added whole, so the result is at least as long
    // as asked and at most 57 bytes over. A result that is not empty ends in a newline, and text
    // put after it starts at column 1 of a new line.
    const std::string line = "Build log: compiling module 17 of 40, no warnings so far.\n";
    std::string text;
    while (text.size() < bytes) text += line;
    return text;
}

const std::string russian = "Съешь же ещё этих мягких французских булок, да выпей чаю.\n"
                            "Широкая электрификация южных губерний даст мощный толчок подъёму "
                            "сельского хозяйства.\n";

// Each copy brings two newlines, so 5000 copies are 10000 lines, whichever page the text is
// encoded in later.
std::string russianText(std::size_t copies) {
    std::string text;
    for (std::size_t i = 0; i < copies; ++i) text += russian;
    return text;
}

TEST(AutoDetectionProgram, RussianAfterMoreThanAMebibyteOfAsciiIsConvertedEverywhere) {
    // (3u << 20) / 2 is 1572864 bytes, 1.5 MiB, so the first byte beyond ASCII lies past the first
    // mebibyte in each case.
    const std::string ascii = asciiLines((3u << 20) / 2);
    const std::string utf8 = ascii + russianText(20);
    struct Case {
        const char* what;
        // The page the input is encoded in. It also settles the expected result below: Utf8 stands
        // for a conversion into CP1251, another page for one into UTF-8, so the target named in
        // args has to agree with it.
        CodePage page;
        std::vector<std::string> args; // IN and OUT stand for the names of the folder
        bool fromPipe;
        bool inPlace;
        bool toOutput;
    };
    const Case cases[] = {
        {"file to standard output", CodePage::Windows1251, {"-f", "auto", "-t", "utf-8", "IN"}, false, false, false},
        {"pipe to standard output", CodePage::Koi8R, {"-f", "auto", "-t", "utf-8"}, true, false, false},
        {"file through -o", CodePage::Cp866, {"-f", "auto", "-t", "utf-8", "-o", "OUT", "IN"}, false, false, true},
        {"pipe through -o", CodePage::Windows1251, {"-f", "auto", "-t", "utf-8", "-o", "OUT"}, true, false, true},
        {"file in place", CodePage::Koi8R, {"-f", "auto", "-t", "utf-8", "-i", "IN"}, false, true, false},
        {"UTF-8 file to CP1251", CodePage::Utf8, {"-f", "auto", "-t", "cp1251", "IN"}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TemporaryFolder folder;
        const std::string in = folder / "in.txt", out = folder / "out.txt";
        const std::string source = c.page == CodePage::Utf8 ? utf8 : encodedIn(utf8, c.page);
        const std::string expected = c.page == CodePage::Utf8 ? encodedIn(utf8, CodePage::Windows1251) : utf8;
        writeFile(in, source);
        CliOptions options;
        // Only an argument that is exactly IN or OUT is replaced. The table cannot hold the real
        // paths, because each case gets a temporary folder of its own.
        for (const std::string& arg : c.args) options.args.push_back(arg == "IN" ? in : arg == "OUT" ? out : arg);
        if (c.fromPipe) {
            options.input = source;
            options.inputFromPipe = true;
        }
        const CliRun run = runCli(options);
        // For a run ended by a signal, status holds the signal's number, so it can be read as an
        // exit status only once this has passed.
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.status, 0) << run.err;
        // In place, the result is the input file itself; with -o it is the file named there, and
        // otherwise what the program wrote to standard output.
        const std::string result = c.inPlace ? readFile(in) : c.toOutput ? readFile(out) : run.out;
        // The sizes show a lost or doubled part as two numbers. The contents are compared as a
        // plain condition, since EXPECT_EQ would print both texts, each over a megabyte, when they
        // differ.
        EXPECT_EQ(result.size(), expected.size());
        EXPECT_TRUE(result == expected);
    }
}

TEST(AutoDetectionProgram, DetectNamesThePageOfTextThatComesLate) {
    const std::string ascii = asciiLines(5u << 20);
    struct Case {
        const char* what;
        std::string content;
        bool fromPipe;
        const char* answer;
    };
    const Case cases[] = {
        {"KOI8-R after 5 MiB of ASCII, file", ascii + encodedIn(russianText(10), CodePage::Koi8R), false, "KOI8-R"},
        {"CP866 after 5 MiB of ASCII, pipe", ascii + encodedIn(russianText(10), CodePage::Cp866), true, "CP866"},
        {"UTF-8 after 5 MiB of ASCII, file", ascii + russianText(10), false, "UTF-8"},
        {"ASCII to the end, pipe", ascii, true, "ASCII"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TemporaryFolder folder;
        const std::string in = folder / "in.txt";
        CliOptions options;
        options.args = {"--detect"};
        if (c.fromPipe) {
            options.input = c.content;
            options.inputFromPipe = true;
        } else {
            writeFile(in, c.content);
            options.args.push_back(in);
        }
        const CliRun run = runCli(options);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.status, 0) << run.err;
        // Without a file argument the content comes through standard input, and the answer is
        // given for "-" instead of a path.
        const std::string name = c.fromPipe ? "-" : in;
        EXPECT_EQ(run.out, name + ": " + c.answer + "\n");
    }
}

TEST(AutoDetectionProgram, AByteTheDetectedPageCannotHaveEndsTheInputAndReplacesNothing) {
    // More text beyond ASCII than detection weighs, then ASCII, then what contradicts the
    // verdict: CP1251 text after UTF-8 (invalid UTF-8), a 98h (no character in CP1251)
    // after CP1251 text.
    const std::string early = russianText(5000) + asciiLines(2u << 20);
    // A Cyrillic letter takes one byte here and two in UTF-8, so the same lines give the same line
    // number but a smaller byte offset. Each case therefore passes place() the text in the
    // encoding its input has.
    const std::string windowsEarly = encodedIn(early, CodePage::Windows1251);
    // Where the contradiction starts, as the message gives it.
    const auto place = [](const std::string& before) {
        const auto lines = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
        return "line " + std::to_string(lines + 1) + ", column 1, byte offset " + std::to_string(before.size());
    };
    struct Case {
        const char* what;
        std::string content;
        const char* to;
        int status;
        std::string message; // after "qts-decoder: NAME: "
    };
    // In the first case the CP1251 text starts with the bytes D1h FAh: D1h opens a two-byte
    // sequence in UTF-8, but FAh cannot continue one, so the fault is reported at D1h, the first
    // byte after the early text.
    const Case cases[] = {
        {"UTF-8, then CP1251", early + encodedIn(russian, CodePage::Windows1251), "cp866", 81,
         place(early) + ": not valid UTF-8 (byte D1h)"},
        {"CP1251, then 98h", windowsEarly + "\x98 end\n", "utf-8", 80,
         place(windowsEarly) + ": byte 98h has no character in CP1251"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both ways of writing a file must leave it untouched on failure: with -o the old target
        // has to survive, with -i the input itself. A new folder each time keeps one way from
        // affecting the other.
        for (const char* way : {"-o", "-i"}) {
            SCOPED_TRACE(way);
            test::TemporaryFolder folder;
            const std::string in = folder / "in.txt", out = folder / "out.txt";
            writeFile(in, c.content);
            writeFile(out, "the target before\n");
            CliOptions options;
            options.args = {"-f", "auto", "-t", c.to};
            if (std::string(way) == "-o") options.args.insert(options.args.end(), {"-o", out});
            else options.args.push_back("-i");
            options.args.push_back(in);
            const CliRun run = runCli(options);
            ASSERT_TRUE(run.exited);
            EXPECT_EQ(run.status, c.status);
            // The message is searched for, not compared with the whole of standard error, so other
            // output there does not matter, but the file name, place and reason must match up to
            // the end of the line.
            EXPECT_NE(run.err.find("qts-decoder: " + in + ": " + c.message + "\n"), std::string::npos) << run.err;
            EXPECT_TRUE(readFile(in) == c.content);
            EXPECT_EQ(readFile(out), "the target before\n");
        }
    }
}

} // namespace
} // namespace qts
