/*
 * Checks that the break keys end the program with status 130, both while the menu waits for a key
 * and in the middle of a conversion. Each test writes its files, queues the strokes in the order
 * they will be read, and only then calls run(), which plays the script to its end; screen and
 * files are examined afterwards. The break in mid-run is struck from a display callback, so that
 * it lands at a known block.
 */
#include "dialogue/ConversionRun.h"
#include "support/PcKeys.h"
#include "support/ProgramRig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace qts {
namespace {

using test::ProgramRig;
using test::sampleBytes;
using test::writeFile;

constexpr KeyStroke ctrlC{0x03, 0x2E};
constexpr KeyStroke ctrlBreak{0x00, 0x00};

TEST(Break, CtrlCAtTheMenuBreaksBelowItAndLeavesTheTargetAlone) {
    for (const KeyStroke key : {ctrlC, ctrlBreak}) {
        ProgramRig rig;
        writeFile(rig.onDisk("a.txt"), sampleBytes(500));
        writeFile(rig.onDisk("b.txt"), "old target");
        rig.typeName(rig.typed("a.txt"));
        rig.typeName(rig.typed("b.txt"));
        rig.keyboard.press(key);        // at the menu
        rig.keyboard.type("k");         // the key wait
        rig.keyboard.pressFunctionKey(1); // never seen: the program has ended

        EXPECT_EQ(rig.run(), 130);

        EXPECT_TRUE(test::showsMenuAt(rig.display, test::menuRow));
        EXPECT_EQ(rig.display.trimmedRow(test::menuRow + 1), "*Break*");
        EXPECT_EQ(rig.display.trimmedRow(test::menuRow + 2), "Hit any key to return to system");
        // The F1 queued last is the one stroke left over, so neither the menu nor the key wait
        // read further than it needed.
        EXPECT_EQ(rig.keyboard.scriptLeft(), 1u);
        EXPECT_TRUE(test::holdsBytes(rig.onDisk("b.txt"), "old target"));
        EXPECT_EQ(rig.giveBacks(), 1);
    }
}

// Stopped at the next block: the target holds what the bar shows, and keeps its tail.
TEST(Break, CtrlCDuringTheRunStopsAtTheNextBlock) {
    ProgramRig rig;
    const auto block = static_cast<std::size_t>(ConversionRun::blockSize);
    const std::string source = sampleBytes(4 * block);
    writeFile(rig.onDisk("a.txt"), source);
    // One block longer than the source, so a target cut at the stopping point or at the source's
    // length would fail the comparison below.
    writeFile(rig.onDisk("b.txt"), std::string(5 * block, 'x'));
    rig.typeName(rig.typed("a.txt"));
    rig.typeName(rig.typed("b.txt"));
    rig.keyboard.pressFunctionKey(1);
    rig.keyboard.type("k");
    bool struck = false;
    rig.display.onRefresh([&](const test::MemoryDisplay& display) {
        // Block 1 ends in column 5.
        if (struck || display.attribute(test::barRow, 5) != 0x0A) return;
        struck = true;
        EXPECT_TRUE(rig.keyboard.hook().strikeBreak());
    });

    EXPECT_EQ(rig.run(), 130);

    EXPECT_TRUE(struck);
    // "*Break*" stands where the cursor was, right after the last green cell.
    EXPECT_EQ(test::barCells(rig.display, test::barRow).substr(0, 5), "#####");
    // The seven characters of the message cover columns 6 to 12 of the 20 cells; cells 13 to 20
    // remain, hence eight at the end.
    EXPECT_EQ(rig.display.trimmedRow(test::barRow),
              std::string(5, '\xDD') + "*Break*" + std::string(8, '\xDD'));
    const std::string expected =
        test::convertedBytes(source.substr(0, block), 1) + std::string(4 * block, 'x');
    EXPECT_TRUE(test::holdsBytes(rig.onDisk("b.txt"), expected));
    EXPECT_FALSE(std::filesystem::exists(rig.onDisk("c.txt")));
}

} // namespace
} // namespace qts
