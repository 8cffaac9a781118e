// The command lines written for iconv: -c, -s, --silent, //TRANSLIT and //IGNORE, code page
// names in any case (auto too), `-o -`, and a refused option named where getopt stopped.
#include "cli/CommandLine.h"
#include "cli/Options.h"
#include "support/MemoryStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qts {
namespace {

// Checks how iconv-style arguments are read, without starting the program. Accepted lines go to
// parseOptions, which returns either Options or a UsageError, and the fields of the Options are
// compared. Refused lines go through handleCommandLine instead, by way of refusalOf, so that the
// status and the full text on standard error are checked as a user would see them.
struct Accepted {
    std::vector<std::string_view> args;
    bool omit, silent;
};

// //TRANSLIT wins over omission however that was asked for: both //TRANSLIT//IGNORE and -c with
// //translit leave omit false. It does not touch silent, so -sc with //TRANSLIT gives omit false
// and silent true.
TEST(IconvOptions, IconvsOwnCommandLinesAreTaken) {
    const std::vector<Accepted> cases = {
        {{"-c", "-f", "utf-8", "-t", "cp1251"}, true, false},
        {{"-f", "utf-8", "-t", "cp1251//IGNORE"}, true, false},
        {{"-f", "utf-8", "-t", "CP1251//ignore"}, true, false},
        {{"-c", "-f", "utf-8", "-t", "cp1251//IGNORE"}, true, false},
        {{"-f", "utf-8", "-t", "cp1251//TRANSLIT"}, false, false},
        {{"-f", "utf-8", "-t", "cp1251//TRANSLIT//IGNORE"}, false, false},
        {{"-c", "-f", "utf-8", "-t", "cp1251//translit"}, false, false},
        {{"-s", "-f", "utf-8", "-t", "cp1251"}, false, true},
        {{"--silent", "-f", "utf-8", "-t", "cp1251"}, false, true},
        {{"-cs", "-f", "utf-8", "-t", "cp1251"}, true, true},
        {{"-sc", "-f", "utf-8", "-t", "cp1251//TRANSLIT"}, false, true},
    };
    for (const Accepted& c : cases) {
        const std::string line = std::string(c.args[0]) + " ... " + std::string(c.args.back());
        const auto parsed = parseOptions(c.args);
        // The UsageError is fetched only when the assertion fails, because the streamed part is
        // not evaluated otherwise; on a variant holding Options that std::get would throw.
        ASSERT_TRUE(std::holds_alternative<Options>(parsed))
            << line << ": " << std::get<UsageError>(parsed).message;
        const Options& options = std::get<Options>(parsed);
        EXPECT_EQ(options.omit, c.omit) << line;
        EXPECT_EQ(options.silent, c.silent) << line;
        EXPECT_EQ(options.to, CodePage::Windows1251) << line;
        EXPECT_EQ(options.from, CodePage::Utf8) << line;
    }
}

TEST(IconvOptions, EveryCodePageNameIsTakenInAnyCase) {
    for (std::string_view from : {"auto", "AUTO", "Auto", "aUtO"}) {
        const std::vector<std::string_view> args = {"-f", from, "-t", "utf-8"};
        const auto parsed = parseOptions(args);
        ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << from;
        // An empty from is how Options says that the page is to be detected, so no spelling of
        // auto may end up as a page or as an error.
        EXPECT_EQ(std::get<Options>(parsed).from, std::nullopt) << from;
    }
    for (std::string_view name : {"Cp866", "IBM866", "Dos", "Windows-1251", "KOI8-r", "Utf-8"}) {
        // The name is given to both options, so its lookup is tried as source and as target. Only
        // acceptance is checked, not which page it stands for.
        const std::vector<std::string_view> args = {"-f", name, "-t", name};
        EXPECT_TRUE(std::holds_alternative<Options>(parseOptions(args))) << name;
    }
}

TEST(IconvOptions, OutputDashIsStandardOutput) {
    // The dash comes as a separate word, joined to the short option, and after the equals sign of
    // the long one. Index 4 is where the three lines differ, hence its use as the label.
    for (std::vector<std::string_view> args :
         {std::vector<std::string_view>{"-f", "dos", "-t", "win", "-o", "-", "a.txt"},
          std::vector<std::string_view>{"-f", "dos", "-t", "win", "-o-", "a.txt"},
          std::vector<std::string_view>{"-f", "dos", "-t", "win", "--output=-", "a.txt"}}) {
        const auto parsed = parseOptions(args);
        ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << args[4];
        EXPECT_EQ(std::get<Options>(parsed).destination, Destination::StandardOutput) << args[4];
        // Finding a.txt alone shows that the dash was used up as the value of the option and not
        // also kept as an input.
        EXPECT_EQ(std::get<Options>(parsed).inputs, std::vector<std::string>{"a.txt"}) << args[4];
    }
}

// Uses EXPECT because ASSERT can't be used in a function that returns a value; after a wrong
// status the text is still returned and compared.
std::string refusalOf(const std::vector<std::string_view>& args) {
    test::MemoryStream out, err;
    EXPECT_EQ(handleCommandLine(args, out.file(), err.file()), status::commandLineMisuse);
    return err.text();
}

// getopt_long takes a cluster of short options a letter at a time: the message names the
// letter it stopped at, never the word before the cluster.
TEST(IconvOptions, ARefusedOptionIsTheOneGetoptStoppedAt) {
    // An option that needs a value takes the next word even if it begins with a dash: in "-f -z -t
    // win -q" the -z is the value of -f, so the complaint is about q. A shortened long option is
    // reported by its full name, --to as --to-code. The clash with --strict is found in either
    // order.
    const std::vector<std::pair<std::vector<std::string_view>, std::string>> cases = {
        {{"--from-code=cp866", "-zv"}, "invalid option -- 'z'"},
        {{"--in-place", "-vz"}, "invalid option -- 'z'"},
        {{"--strict", "-iz", "a.txt"}, "invalid option -- 'z'"},
        {{"-f", "dos", "-vt"}, "option requires an argument -- 't'"},
        {{"--from-code=cp866", "-v", "--to"}, "option '--to-code' requires an argument"},
        {{"-vi", "--help=x"}, "option '--help' doesn't allow an argument"},
        {{"-f", "-z", "-t", "win", "-q"}, "invalid option -- 'q'"},
        {{"-c", "--strict", "-f", "utf8", "-t", "win"},
         "-c (or //IGNORE) and --strict exclude each other"},
        {{"-f", "utf8", "-t", "win//IGNORE", "--strict"},
         "-c (or //IGNORE) and --strict exclude each other"},
        {{"-f", "utf8", "-t", "win//BOGUS"},
         "unknown code page 'win//BOGUS' (qts-decoder -l lists them)"},
    };
    // The whole of standard error is compared, so a second message or a missing hint line fails
    // too.
    for (const auto& [args, message] : cases)
        EXPECT_EQ(refusalOf(args), "qts-decoder: " + message +
                                       "\nTry 'qts-decoder --help' for more information.\n");
}

} // namespace
} // namespace qts
