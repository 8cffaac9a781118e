/*
 * Checks that printEach, given a byte and a count, leaves what that many one-byte printText calls
 * leave. The parameterized suite runs both ways into a redirected stream and compares the bytes
 * written; the single test reads the cells and the cursor of a small screen.
 */
#include "console/Console.h"

#include "support/MemoryDisplay.h"
#include "support/MemoryStreams.h"
#include "support/RecordingToneOutput.h"

#include <gtest/gtest.h>

#include <string>

namespace qts {
namespace {

using test::MemoryDisplay;
using test::MemoryStreams;
using test::RecordingToneOutput;

// What printEach must equal: that many one-byte printText calls, after a lead-in text.
struct PrintEachCase {
    int width;
    std::size_t leadIn;
    std::int64_t count;
};

class ConsolePrintEachTest : public ::testing::TestWithParam<PrintEachCase> {};

// The two runs differ in the middle step alone. The closing printLine makes the output column
// count as well: "end" goes on the same line or on a new one depending on where the bytes before
// it stopped.
std::string runOn(bool bulk, const PrintEachCase& c) {
    MemoryDisplay display;
    MemoryStreams streams(false, true);
    RecordingToneOutput toneOutput;
    ToneQueue tones(toneOutput);
    Console console(display, streams, tones, c.width, 25);
    console.printText(std::string(c.leadIn, 'x'));
    if (bulk) {
        console.printEach(0xDD, c.count);
    } else {
        for (std::int64_t i = 0; i < c.count; ++i) console.printText("\xDD");
    }
    console.printLine("end");
    return streams.output();
}

TEST_P(ConsolePrintEachTest, RedirectedStreamIsByteForByteThatOfOneByteTexts) {
    EXPECT_EQ(runOn(true, GetParam()), runOn(false, GetParam()));
}

// After a lead-in of 20, a count of 60 fills the 80 columns exactly and 61 puts one byte on the
// next line. A lead-in of 80 starts with a full line.
INSTANTIATE_TEST_SUITE_P(Streams, ConsolePrintEachTest,
                         ::testing::Values(PrintEachCase{80, 20, 0}, PrintEachCase{80, 20, 1},
                                           PrintEachCase{80, 20, 60}, PrintEachCase{80, 20, 61},
                                           PrintEachCase{80, 80, 5}, PrintEachCase{80, 0, 1000},
                                           PrintEachCase{1, 0, 7}, PrintEachCase{80, 20, 200000}));

TEST(ConsolePrintEach, OnTheScreenItFillsCellsAsOneByteTextsDo) {
    MemoryDisplay display;
    MemoryStreams streams;
    RecordingToneOutput toneOutput;
    ToneQueue tones(toneOutput);
    Console console(display, streams, tones, 10, 5);
    console.clearScreen();
    // Ten of the 13 bytes fill row 1 and three go to row 2, which leaves the cursor in column 4.
    console.printEach('*', 13);
    EXPECT_EQ(console.screen().at(1, 10).character, '*');
    EXPECT_EQ(console.screen().at(2, 3).character, '*');
    EXPECT_EQ(console.screen().at(2, 4).character, ' ');
    EXPECT_EQ(console.row(), 2);
    EXPECT_EQ(console.column(), 4);
}

} // namespace
} // namespace qts
