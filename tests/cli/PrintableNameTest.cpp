// Names reach standard error with every control byte shown as '?', DEL among them, and
// every other byte as it is.
#include "cli/CliRun.h"
#include "cli/PrintableName.h"

#include <gtest/gtest.h>

#include <string>

namespace qts {
namespace {

TEST(PrintableName, ControlBytesAndDelBecomeQuestionMarks) {
    struct Case {
        std::string name;
        std::string shown;
    };
    // The NUL case passes its length, since a literal converted on its own would end at the NUL.
    // "\x1F\x20\x7E" gives "? ~", the edges of the range: 0x1F is replaced, space and tilde stay.
    const Case cases[] = {
        {"plain.txt", "plain.txt"},
        {std::string("a\0b", 3), "a?b"},
        {"\x1B[31mred", "?[31mred"},
        {"tab\there\nnew", "tab?here?new"},
        {"\x1F\x20\x7E", "? ~"},
        {"del\x7F", "del?"},
        {"\x7F\x7F", "??"},
        {"\x80\xFF", "\x80\xFF"},
        {"\u0444\u0430\u0439\u043B", "\u0444\u0430\u0439\u043B"},
    };
    for (const Case& c : cases) EXPECT_EQ(printableName(c.name), c.shown) << c.name;
}

TEST(PrintableName, TheProgramShowsAMissingFileWithoutItsControlBytes) {
    test::CliOptions options;
    options.args = {"-f", "cp866", "-t", "utf-8", "/nonexistent/\x7F\x1B[2J.txt"};
    const test::CliRun run = test::runCli(options);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("qts-decoder: /nonexistent/??[2J.txt: "), std::string::npos) << run.err;
    // Searches all of standard error, so a raw copy beside the replaced name fails too.
    EXPECT_EQ(run.err.find('\x7F'), std::string::npos);
    EXPECT_EQ(run.err.find('\x1B'), std::string::npos);
}

} // namespace
} // namespace qts
