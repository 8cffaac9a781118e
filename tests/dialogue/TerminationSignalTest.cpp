#include "dialogue/ConversionRun.h"
#include "support/PcKeys.h"
#include "support/ProgramRig.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace qts {
namespace {

using test::ProgramRig;
using test::sampleBytes;
using test::writeFile;

// A termination signal the platform hands to the hook during the run stops the run at the
// next block, as the break does, but ends without a word and without the key wait, with the
// status a shell gives a program the signal ended.
TEST(TerminationSignal, DuringTheRunStopsAtTheNextBlockAndEndsWithoutTheKeyWait) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        ProgramRig rig;
        const auto block = static_cast<std::size_t>(ConversionRun::blockSize);
        const std::string source = sampleBytes(4 * block);
        writeFile(rig.onDisk("a.txt"), source);
        writeFile(rig.onDisk("b.txt"), std::string(5 * block, 'x'));
        rig.typeName(rig.typed("a.txt"));
        rig.typeName(rig.typed("b.txt"));
        rig.keyboard.pressFunctionKey(1);
        rig.keyboard.type("k"); // left in the buffer: nothing waits for a key
        bool struck = false;
        rig.display.onRefresh([&](const test::MemoryDisplay& display) {
            // Block 1 ends in column 5.
            if (struck || display.attribute(test::barRow, 5) != 0x0A) return;
            struck = true;
            EXPECT_TRUE(rig.keyboard.hook().strikeTermination(signal));
            EXPECT_FALSE(rig.keyboard.hook().strikeTermination(signal)); // one only
        });

        EXPECT_EQ(rig.run(), 128 + signal);

        EXPECT_TRUE(struck);
        EXPECT_EQ(rig.display.trimmedRow(test::barRow), std::string(20, '\xDD'));
        EXPECT_EQ(test::barCells(rig.display, test::barRow).substr(0, 6), "#####.");
        EXPECT_EQ(rig.display.trimmedRow(test::barRow + 1), "");
        EXPECT_EQ(rig.keyboard.scriptLeft(), 1u);
        const std::string expected =
            test::convertedBytes(source.substr(0, block), 1) + std::string(4 * block, 'x');
        EXPECT_TRUE(test::holdsBytes(rig.onDisk("b.txt"), expected));
        EXPECT_EQ(rig.giveBacks(), 1);
    }
}

// Before the menu (the names are typed) nothing defers a termination: the hook refuses it,
// and the platform ends the program at once.
TEST(TerminationSignal, IsNotTakenBeforeTheMenu) {
    ProgramRig rig;
    writeFile(rig.onDisk("a.txt"), sampleBytes(10));
    bool refused = false;
    rig.display.onRefresh([&](const test::MemoryDisplay&) {
        if (!refused) refused = !rig.keyboard.hook().strikeTermination(SIGTERM);
    });
    rig.typeName(rig.typed("a.txt"));
    rig.typeName(rig.typed("b.txt"));
    rig.keyboard.pressFunctionKey(1);
    EXPECT_EQ(rig.run(), 0);
    EXPECT_TRUE(refused);
}

} // namespace
} // namespace qts
