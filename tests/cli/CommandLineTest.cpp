/*
 * Calls handleCommandLine inside the test process and checks the status it returns and the exact
 * text it writes. Most tests go through handle, which lends it two memory streams in place of
 * standard output and standard error and packs the result in an Outcome; the write failure test
 * passes a real file instead. Refused command lines sit in tables of arguments and message, and a
 * loop wraps each message in the program's prefix and tryHelp.
 */
#include "cli/CommandLine.h"
#include "support/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace qts {
namespace {

constexpr std::string_view tryHelp = "Try 'qts-decoder --help' for more information.\n";

struct Outcome {
    // Empty when the call leaves the run to its caller, which is not the same as 0, the status of
    // an answered --help or --version.
    std::optional<int> status;
    std::string out;
    std::string err;
};

// The arguments are the words after the program's name, so an empty vector stands for a bare
// start.
Outcome handle(std::vector<std::string_view> args) {
    test::MemoryStream out, err;
    const auto status = handleCommandLine(args, out.file(), err.file());
    // The members of Outcome own their text, so it outlives the two streams, which end with this
    // function.
    return {status, out.text(), err.text()};
}

TEST(CommandLine, NoArgumentsLeaveItToTheInteractiveProgram) {
    const Outcome outcome = handle({});
    EXPECT_EQ(outcome.status, std::nullopt);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
}

TEST(CommandLine, VersionPrintsNameAndVersionOnStandardOutput) {
    const Outcome outcome = handle({"--version"});
    // An empty optional does not equal 0, so this also fails if the option is left unanswered.
    EXPECT_EQ(outcome.status, 0);
    // QTS_VERSION is joined to its neighbours by the preprocessor's literal concatenation, so it
    // must be defined as a quoted string.
    EXPECT_EQ(outcome.out, "qts-decoder " QTS_VERSION "\n");
    EXPECT_EQ(outcome.err, "");
}

TEST(CommandLine, HelpTellsWhatTheProgramDoesAndHowItEnds) {
    const Outcome outcome = handle({"--help"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(outcome.out.starts_with("Usage: qts-decoder -f FROM -t TO"));
    // The status numbers are sought with the line break and indent before them and a space after,
    // so "\n  0 " is not satisfied by the 0 of 80.
    for (std::string_view part :
         {"--from-code=", "--to-code=", "--output=", "--in-place", "--letters", "--strict",
          "--detect", "--list", "interactive", "F1  Dos => Win", "\n  0 ", "\n  2 ", "\n  80 ",
          "\n  81 ", "\n  82 ", "\n  130 ", "run-time error"}) {
        EXPECT_NE(outcome.out.find(part), std::string::npos) << part;
    }
    // getline drops the line break, so the limit of 80 applies to the text alone, counted in
    // bytes.
    std::istringstream lines(outcome.out);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 80u) << line;
    }
    // --help answers whatever comes with it, as GNU tools do.
    EXPECT_EQ(handle({"-f", "bogus", "--help"}).out, outcome.out);
}

TEST(CommandLine, ListsTheCodePagesWithTheirNames) {
    const Outcome outcome = handle({"-l"});
    EXPECT_EQ(outcome.status, 0);
    // Order and padding count too: the names start after 14 characters, the 12 of MAC-CYRILLIC and
    // two spaces.
    EXPECT_EQ(outcome.out, "CP866         cp866, 866, ibm866, dos\n"
                           "CP1251        cp1251, 1251, windows-1251, win\n"
                           "KOI8-R        koi8-r, koi8r, koi8, koi-8\n"
                           "KOI8-U        koi8-u, koi8u\n"
                           "KOI8-RU       koi8-ru\n"
                           "ISO-8859-5    iso-8859-5, iso8859-5, cyrillic\n"
                           "MAC-CYRILLIC  maccyrillic, mac-cyrillic, x-mac-cyrillic, mac\n"
                           "CP1125        cp1125, ibm1125\n"
                           "CP855         cp855, ibm855\n"
                           "UTF-8         utf-8, utf8\n"
                           "UTF-16        utf-16, utf16\n"
                           "UTF-16LE      utf-16le, utf16le\n"
                           "UTF-16BE      utf-16be, utf16be\n");
    EXPECT_EQ(handle({"--list"}).out, outcome.out);
}

TEST(CommandLine, ACommandLineItDoesNotTakeIsStatus2WithWhatIsWrong) {
    // The first row lacks both code pages and expects the complaint about -f, so that check must
    // come first. The escape byte 1Bh must come out as the octal \033 in shell quoting, never raw,
    // or the message would drive the terminal.
    const std::vector<std::pair<std::vector<std::string_view>, std::string>> refused = {
        {{"letter.txt"}, "no code page to convert from: give -f (--from-code)"},
        {{"-f", "cp866", "letter.txt"}, "no code page to convert to: give -t (--to-code)"},
        {{"-f", "latin1", "-t", "utf8"}, "unknown code page 'latin1' (qts-decoder -l lists them)"},
        {{"-f", "cp866", "-t", "auto"}, "unknown code page 'auto' (qts-decoder -l lists them)"},
        {{"-f", "cp866", "-t", "\x1b[2J"}, "unknown code page ''$'\\033''[2J' (qts-decoder -l lists them)"},
        {{"-f", "dos", "-t", "win", "-i"}, "-i needs the names of the files to convert"},
        {{"-f", "dos", "-t", "win", "-i", "-"}, "-i cannot convert standard input in place"},
        {{"-f", "dos", "-t", "win", "-i", "-o", "x", "y"}, "-o and -i exclude each other"},
        {{"-f", "dos", "-t", "win", "--letters", "--strict"}, "--letters and --strict exclude each other"},
        {{"-f", "dos", "-t", "utf8", "--letters"}, "--letters converts between the single-byte code pages only"},
        {{"--detect", "-t", "win"}, "--detect takes no -f, -t, -o, -i, -c, --letters or --strict"},
        {{"-l", "x"}, "-l (--list) takes nothing else"},
    };
    for (const auto& [args, message] : refused) {
        const Outcome outcome = handle(args);
        EXPECT_EQ(outcome.status, status::commandLineMisuse) << message;
        EXPECT_EQ(outcome.out, "") << message;
        // tryHelp is a string_view, which operator+ does not join to a string, hence the
        // conversion.
        EXPECT_EQ(outcome.err, "qts-decoder: " + message + "\n" + std::string(tryHelp));
    }
}

// An option getopt_long refuses is named as GNU tools name it, by its full long name where
// an abbreviation was typed.
TEST(CommandLine, AnOptionItDoesNotTakeIsNamedAsGnuToolsNameIt) {
    // An abbreviation works while one option alone begins with it: --in can only be --in-place,
    // but --ver begins both --verbose and --version. An empty value, as in --strict=, is still an
    // argument. In -lq the valid l does not save the q: the list must not be printed.
    const std::vector<std::pair<std::vector<std::string_view>, std::string>> refused = {
        {{"--help=x"}, "option '--help' doesn't allow an argument"},
        {{"--in-place=x"}, "option '--in-place' doesn't allow an argument"},
        {{"--in=x"}, "option '--in-place' doesn't allow an argument"},
        {{"--strict="}, "option '--strict' doesn't allow an argument"},
        {{"--bogus"}, "unrecognized option '--bogus'"},
        {{"--xyz=1"}, "unrecognized option '--xyz=1'"},
        {{"--ver"}, "option '--ver' is ambiguous; possibilities: '--verbose' '--version'"},
        {{"-q"}, "invalid option -- 'q'"},
        {{"-h"}, "invalid option -- 'h'"},
        {{"-lq"}, "invalid option -- 'q'"},
        {{"-\x01"}, "invalid option -- ''$'\\001'"},
        {{"-f"}, "option requires an argument -- 'f'"},
        {{"-f", "dos", "-t"}, "option requires an argument -- 't'"},
        {{"--from-code"}, "option '--from-code' requires an argument"},
        {{"--from"}, "option '--from-code' requires an argument"},
        {{"-f", "dos", "--output"}, "option '--output' requires an argument"},
    };
    for (const auto& [args, message] : refused) {
        const Outcome outcome = handle(args);
        EXPECT_EQ(outcome.status, status::commandLineMisuse) << message;
        EXPECT_EQ(outcome.out, "") << message;
        EXPECT_EQ(outcome.err, "qts-decoder: " + message + "\n" + std::string(tryHelp));
    }
}

TEST(CommandLine, AnUnwritableHelpIsAFailureWithAMessage) {
    // /dev/full opens normally and fails writes with "No space left on device". Text this short
    // first rests in the stream's buffer, so the failure shows only if the call pushes it out
    // before returning. A unique_ptr does not run its deleter on null, so a failed fopen never
    // reaches fclose.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> full(std::fopen("/dev/full", "w"),
                                                               &std::fclose);
    if (full == nullptr) GTEST_SKIP() << "no /dev/full";
    for (std::string_view option : {"--help", "--version"}) {
        // A new stream each round, so the text compared below holds one message only.
        test::MemoryStream err;
        const std::vector<std::string_view> args = {option};
        EXPECT_EQ(handleCommandLine(args, full.get(), err.file()), 1) << option;
        EXPECT_EQ(err.text(), "qts-decoder: write error: No space left on device\n") << option;
        // The error flag stays set on a stream until cleared, and both rounds share this one;
        // otherwise --version could fail merely because --help did.
        std::clearerr(full.get());
    }
}

} // namespace
} // namespace qts
