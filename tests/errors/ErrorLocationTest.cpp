#include "errors/ErrorLocation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <source_location>
#include <string>
#include <vector>

namespace qts {
namespace {

std::source_location callerOf(std::source_location where = std::source_location::current()) {
    return where;
}

// Calls made from other files and lines, defined at the end of this file.
std::source_location fromLine4660InSrcFiles();
std::source_location fromLine4660InAnotherTree();
std::source_location fromLine4660InAnotherFile();

TEST(ErrorLocation, IsFourHexDigitsAColonAndFourMore) {
    EXPECT_THAT(errorLocation(callerOf()), testing::MatchesRegex("[0-9A-F]{4}:[0-9A-F]{4}"));
}

TEST(ErrorLocation, TheSameCallAlwaysGivesTheSameLocationAndAnotherLineAnother) {
    std::vector<std::string> fromOneCall;
    for (int i = 0; i < 2; ++i) fromOneCall.push_back(errorLocation(callerOf()));
    const std::string fromAnotherLine = errorLocation(callerOf());
    EXPECT_EQ(fromOneCall[0], fromOneCall[1]);
    EXPECT_NE(fromOneCall[0], fromAnotherLine);
    // Same file, so the first group is the same.
    EXPECT_EQ(fromOneCall[0].substr(0, 4), fromAnotherLine.substr(0, 4));
}

TEST(ErrorLocation, NamesTheLineInTheSecondGroup) {
    char line[5];
    const std::source_location here = callerOf();
    std::snprintf(line, sizeof line, "%04X", static_cast<unsigned>(here.line()));
    EXPECT_EQ(errorLocation(here).substr(5), line);
    EXPECT_EQ(errorLocation(fromLine4660InSrcFiles()).substr(5), "1234");
}

// Only the file's own name counts, so where the tree was built changes nothing; another
// file gives another first group.
TEST(ErrorLocation, NamesTheFileByItsOwnNameInTheFirstGroup) {
    EXPECT_EQ(errorLocation(fromLine4660InSrcFiles()), errorLocation(fromLine4660InAnotherTree()));
    EXPECT_NE(errorLocation(fromLine4660InSrcFiles()).substr(0, 4),
              errorLocation(fromLine4660InAnotherFile()).substr(0, 4));
}

// Each of these is one line, given its file name and line number by the directive before it.
#line 4660 "/home/build/qts/src/files/FileChannels.cpp"
std::source_location fromLine4660InSrcFiles() { return callerOf(); }
#line 4660 "/tmp/elsewhere/FileChannels.cpp"
std::source_location fromLine4660InAnotherTree() { return callerOf(); }
#line 4660 "/home/build/qts/src/console/Console.cpp"
std::source_location fromLine4660InAnotherFile() { return callerOf(); }

} // namespace
} // namespace qts
