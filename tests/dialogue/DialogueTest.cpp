/*
 * Plays the whole dialogue from the name prompts through the menu to the end of the run, with
 * names typed at the keyboard or piped in through redirected input. Much of it concerns when a
 * function key counts: pressed during name entry, struck at the menu together with another, or
 * struck while blocks are being converted. The rest covers names that cannot be opened, where a
 * terminal user is asked again but piped input ends the program with an error number, and failures
 * that end through the report. Each test prepares files and input before calling run() once per
 * rig, then reads the results off the screen and the disk.
 */
#include "dialogue/Dialogue.h"

#include "console/ToneQueue.h"
#include "support/PcKeys.h"
#include "support/ProgramRig.h"

#include <gtest/gtest.h>

#include <new>

#include <chrono>
#include <filesystem>
#include <string>

namespace qts {
namespace {

using test::barCells;
using test::barRow;
using test::convertedBytes;
using test::doneRow;
using test::ProgramRig;
using test::sampleBytes;
using test::showsAt;
using test::showsMenuAt;
using test::showsPromptsAt;
using test::showsStartScreen;
using test::writeFile;

constexpr std::string_view allGreen = "####################";

// Cyrillic names, longer than 12 bytes: typed in CP866, stored in UTF-8.
constexpr Cp866Text sourceTyped{"исходный-текст.txt"};
// Must spell the same name as its typed partner; otherwise the program would look for one file
// while the test wrote another.
constexpr std::string_view sourceOnDisk = "исходный-текст.txt";
constexpr Cp866Text targetTyped{"результат.txt"};
constexpr std::string_view targetOnDisk = "результат.txt";

// Rows 5 to 9 of a run that drew one bar: an empty row, the bar, an empty row, "Готово!" in
// white, and the cursor at the start of the row below it.
void expectOneRunToTheEnd(const ProgramRig& rig, std::string_view bar) {
    // Fits only a run without a mode switch that asked for the names once. A switch draws a second
    // bar and a rejected name pushes everything down, and the checks for empty rows below would
    // then fail.
    EXPECT_EQ(rig.display.trimmedRow(barRow - 1), "");
    EXPECT_EQ(barCells(rig.display, barRow), bar);
    EXPECT_EQ(rig.display.trimmedRow(barRow), std::string(20, '\xDD'));
    EXPECT_EQ(rig.display.trimmedRow(doneRow - 1), "");
    EXPECT_TRUE(showsAt(rig.display, doneRow, 1, test::doneText, 0x0F));
    EXPECT_EQ(rig.display.trimmedRow(doneRow), test::doneText.view());
    for (int r = doneRow + 1; r <= ProgramRig::height; ++r)
        EXPECT_EQ(rig.display.trimmedRow(r), "");
    EXPECT_EQ(rig.display.cursorRow(), doneRow + 1);
    EXPECT_EQ(rig.display.cursorColumn(), 1);
}

TEST(Dialogue, OneConversionInEachMode) {
    const std::string source = sampleBytes(3000);
    for (int mode = 1; mode <= 4; ++mode) {
        SCOPED_TRACE(mode);
        ProgramRig rig;
        writeFile(rig.onDisk(sourceOnDisk), source);
        const std::string sourceName = rig.typed(sourceTyped);
        const std::string targetName = rig.typed(targetTyped);
        rig.typeName(sourceName);
        rig.typeName(targetName);
        rig.keyboard.pressFunctionKey(mode);

        EXPECT_EQ(rig.run(), 0);

        EXPECT_EQ(rig.giveBacks(), 1);
        EXPECT_TRUE(showsStartScreen(rig.display, sourceName, targetName));
        expectOneRunToTheEnd(rig, allGreen);
        EXPECT_TRUE(test::holdsBytes(rig.onDisk(targetOnDisk), convertedBytes(source, mode)));
        // The source is compared as well, since a run into another file must leave it as it was.
        EXPECT_TRUE(test::holdsBytes(rig.onDisk(sourceOnDisk), source));
    }
}

TEST(Dialogue, F2PressedDuringNameEntryStartsTheRunInMode2WithoutAnotherKey) {
    ProgramRig rig;
    const std::string source = sampleBytes(700);
    writeFile(rig.onDisk("a.txt"), source);
    const std::string sourceName = rig.typed("a.txt");
    // F2 falls between the fifth and sixth characters of the name. It must neither end up in the
    // name nor get lost, but wait until the menu is reached.
    rig.keyboard.type(sourceName.substr(0, 5)).pressFunctionKey(2).type(sourceName.substr(5));
    rig.keyboard.press(test::keys::Enter);
    rig.typeName(rig.typed("b.txt"));

    // The script ends with the names: a wait at the menu would find no key and end with 68.
    EXPECT_EQ(rig.run(), 0);

    EXPECT_TRUE(showsPromptsAt(rig.display, 2, sourceName, rig.typed("b.txt"))); // no trace of F2
    expectOneRunToTheEnd(rig, allGreen);
    EXPECT_TRUE(test::holdsBytes(rig.onDisk("b.txt"), convertedBytes(source, 2)));
}

TEST(Dialogue, F3ThenF1BeforeTheMenuUsesMode1AndF3DoesNothingDuringTheRun) {
    ProgramRig rig;
    const std::string source = sampleBytes(3 * ConversionRun::blockSize + 5);
    writeFile(rig.onDisk("a.txt"), source);
    // F3 is pressed within the first name and F1 within the second, so both are waiting when the
    // menu comes up. The output must be in mode 1.
    rig.keyboard.type(rig.typed("a")).pressFunctionKey(3).type(".txt").press(test::keys::Enter);
    rig.keyboard.type(rig.typed("b")).pressFunctionKey(1).type(".txt").press(test::keys::Enter);
    bool struck = false;
    rig.display.onRefresh([&](const test::MemoryDisplay& display) {
        // F3 once the first block has been painted; more blocks and checks follow.
        if (struck || display.attribute(barRow, 1) != 0x0A) return;
        struck = true;
        EXPECT_TRUE(rig.keyboard.strike(3)); // taken by the hook, never bound
    });

    EXPECT_EQ(rig.run(), 0);

    EXPECT_TRUE(struck);
    EXPECT_TRUE(showsStartScreen(rig.display, rig.typed("a.txt"), rig.typed("b.txt")));
    // A single bar shows that the F3 struck in mid-run switched nothing, although three more
    // pieces followed at which a switch could have taken effect.
    expectOneRunToTheEnd(rig, allGreen);
    EXPECT_TRUE(test::holdsBytes(rig.onDisk("b.txt"), convertedBytes(source, 1)));
}

TEST(Dialogue, TwoKeysInOneCollectionAtTheMenuUseTheHigherKeysMode) {
    ProgramRig rig;
    const std::string source = sampleBytes(1000);
    writeFile(rig.onDisk("a.txt"), source);
    rig.typeName(rig.typed("a.txt"));
    rig.typeName(rig.typed("b.txt"));
    // Both keys are struck within one callback at the menu wait, so they are collected together.
    // F3 comes first on purpose: if the last key struck decided, the result would be in mode 1
    // instead of 3.
    rig.atMenuWait([](test::MemoryKeyboard& keyboard) {
        keyboard.strike(3);
        keyboard.strike(1);
    });

    EXPECT_EQ(rig.run(), 0);

    // F3 is entered inside F1's handler before the run draws anything: one bar, in mode 3.
    EXPECT_TRUE(showsStartScreen(rig.display, rig.typed("a.txt"), rig.typed("b.txt")));
    expectOneRunToTheEnd(rig, allGreen);
    EXPECT_TRUE(test::holdsBytes(rig.onDisk("b.txt"), convertedBytes(source, 3)));
}

TEST(Dialogue, AfterAKeyPendingFromNameEntryOnlyTheLowerKeysSwitchTheRun) {
    // Four whole blocks and a piece: blocks 1, 2 and 3 end in columns 5, 10 and 15.
    const auto block = static_cast<std::size_t>(ConversionRun::blockSize);
    const std::string source = sampleBytes(4 * block + 1000);
    ProgramRig rig;
    writeFile(rig.onDisk("a.txt"), source);
    // Pressed before either name, F2 starts its run as soon as the menu binds it. F1 is bound by
    // then, while F3 is not, which decides what the strikes below can do.
    rig.keyboard.pressFunctionKey(2);
    rig.typeName(rig.typed("a.txt"));
    rig.typeName(rig.typed("b.txt"));
    // Counts the stages already done, so each group of keys is struck once and in order, and the
    // value 3 at the end proves that all were reached.
    int struck = 0;
    rig.display.onRefresh([&](const test::MemoryDisplay& display) {
        // The third cell is looked up one row lower, because the switch to F1 at the second stage
        // starts a new bar there.
        const bool green[3] = {display.attribute(barRow, 5) == 0x0A,
                               display.attribute(barRow, 10) == 0x0A,
                               display.attribute(barRow + 1, 15) == 0x0A};
        if (struck == 0 && green[0]) {
            rig.keyboard.strike(2); // held: its handler runs
            rig.keyboard.strike(3); // never bound
        } else if (struck == 1 && green[1]) {
            rig.keyboard.strike(1); // bound before F2: switches
        } else if (struck == 2 && green[2]) {
            // Neither key may switch now: F1's handler is running, and it was entered from within
            // F2's. Mode 1 therefore holds to the end of the file.
            rig.keyboard.strike(1);
            rig.keyboard.strike(2);
        } else {
            // Leaves before the counter is raised, so a refresh that finds no stage due does not
            // use one up.
            return;
        }
        ++struck;
    });

    EXPECT_EQ(rig.run(), 0);

    EXPECT_EQ(struck, 3);
    EXPECT_TRUE(test::holdsBytes(rig.onDisk("b.txt"),
                                 convertedBytes(source.substr(0, 2 * block), 2) +
                                     convertedBytes(source.substr(2 * block), 1)));
    EXPECT_EQ(barCells(rig.display, barRow), "##########..........");
    EXPECT_EQ(barCells(rig.display, barRow + 1), ".........###########");
    EXPECT_TRUE(showsAt(rig.display, barRow + 3, 1, test::doneText, 0x0F));
}

TEST(Dialogue, NamesLongerThanTwelveBytesAreOpenedWhole) {
    ProgramRig rig;
    const std::string source = sampleBytes(300);
    writeFile(rig.onDisk("ABCDEFGHIJKLMNOP"), source);
    // This name is the first 12 bytes of the source's name. A program that cut names at 12 would
    // open this file without any error, and only the contents of the target would give it away.
    writeFile(rig.onDisk("ABCDEFGHIJKL"), "other text");
    rig.typeName(rig.typed("ABCDEFGHIJKLMNOP"));
    rig.typeName(rig.typed("QRSTUVWXYZ0123.TXT"));
    rig.keyboard.pressFunctionKey(1);

    EXPECT_EQ(rig.run(), 0);

    EXPECT_TRUE(test::holdsBytes(rig.onDisk("QRSTUVWXYZ0123.TXT"), convertedBytes(source, 1)));
    EXPECT_TRUE(test::holdsBytes(rig.onDisk("ABCDEFGHIJKL"), "other text"));
    EXPECT_FALSE(std::filesystem::exists(rig.onDisk("QRSTUVWXYZ01")));
}

// One wrong pair of names with its expected outcome. Two tests share the table: at the terminal
// the pair is refused and asked for again, while with redirected input the number becomes the exit
// status and the text opens the report.
struct OpenFailure {
    const char* what;
    const char* source; // nullptr: Enter on an empty line
    const char* target;
    int number;
    std::string_view text;

    // A null source becomes an empty line, since there is no name to turn into a path.
    std::string typedSource(const ProgramRig& rig) const { return source ? rig.typed(source) : ""; }
};

// The source is "a.txt", which exists; "missing" names nothing in the folder.
const OpenFailure openFailures[] = {
    {"an empty source name", nullptr, "b.txt", 52, "Bad file name or number"},
    {"a source that does not exist", "missing.txt", "b.txt", 53, "File not found"},
    {"a source in a directory that does not exist", "missing/a.txt", "b.txt", 76,
     "Path not found"},
    {"a target in a directory that does not exist", "a.txt", "missing/b.txt", 76,
     "Path not found"},
};

TEST(Dialogue, AtTheTerminalAWrongNameSoundsWarnsAndAsksForBothNamesAgain) {
    for (const OpenFailure& failure : openFailures) {
        SCOPED_TRACE(failure.what);
        ProgramRig rig;
        const std::string source = sampleBytes(500);
        writeFile(rig.onDisk("a.txt"), source);
        rig.typeName(failure.typedSource(rig));
        rig.typeName(rig.typed(failure.target));
        // Both names are typed again even when only one was wrong, because the dialogue repeats
        // both prompts.
        rig.typeName(rig.typed("a.txt"));
        rig.typeName(rig.typed("b.txt"));
        rig.keyboard.pressFunctionKey(1);

        EXPECT_EQ(rig.run(), 0);

        // 1000 Hz for one tick: divisor 1193 for 33 periods.
        const auto calls = rig.tone.calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front(),
                  test::RecordingToneOutput::started(
                      1193, std::chrono::duration_cast<std::chrono::microseconds>(
                                ToneQueue::standardPeriod * 33)));
        EXPECT_TRUE(showsPromptsAt(rig.display, 2, failure.typedSource(rig),
                                   rig.typed(failure.target)));
        EXPECT_TRUE(showsAt(rig.display, 4, 1, test::badPathText, 0x0E));
        EXPECT_EQ(rig.display.trimmedRow(4), test::badPathText.view());
        // The refused attempt takes rows 2 to 4: two prompts and the warning. Everything after it
        // therefore stands three rows lower than usual, with the bar in row 9 instead of 6 and the
        // final message in row 11 instead of 8.
        EXPECT_TRUE(showsPromptsAt(rig.display, 5, rig.typed("a.txt"), rig.typed("b.txt")));
        EXPECT_TRUE(showsMenuAt(rig.display, 7));
        EXPECT_EQ(barCells(rig.display, 9), allGreen);
        EXPECT_TRUE(showsAt(rig.display, 11, 1, test::doneText, 0x0F));
        EXPECT_TRUE(test::holdsBytes(rig.onDisk("b.txt"), convertedBytes(source, 1)));
        // A failed open must not create the missing file or its directory.
        EXPECT_FALSE(std::filesystem::exists(rig.onDisk("missing.txt")));
        EXPECT_FALSE(std::filesystem::exists(rig.onDisk("missing")));
    }
}

TEST(Dialogue, WithNamesFromRedirectedInputAWrongNameEndsWithTheReportAndItsNumber) {
    for (const OpenFailure& failure : openFailures) {
        SCOPED_TRACE(failure.what);
        ProgramRig rig(true, false);
        writeFile(rig.onDisk("a.txt"), "text");
        // Each name ends with a carriage return; for the empty source name that is all the first
        // line holds.
        rig.streams.addInput(failure.typedSource(rig) + "\r" + rig.typed(failure.target) + "\r");
        rig.keyboard.pressFunctionKey(1);

        EXPECT_EQ(rig.run(), failure.number);

        EXPECT_EQ(rig.giveBacks(), 1);
        const std::string report = std::string(failure.text) + " in module QTS";
        EXPECT_GT(test::rowStartingWith(rig.display, report), 0);
        EXPECT_EQ(test::rowStartingWith(rig.display, test::badPathText), 0);
        // Without a user at the prompt there is neither a sound nor a warning, only the report.
        EXPECT_EQ(rig.tone.calls(), std::vector<test::RecordingToneOutput::Call>{});
        EXPECT_TRUE(test::holdsBytes(rig.onDisk("a.txt"), "text"));
        EXPECT_FALSE(std::filesystem::exists(rig.onDisk("missing.txt")));
        EXPECT_FALSE(std::filesystem::exists(rig.onDisk("missing")));
        EXPECT_EQ(rig.keyboard.scriptLeft(), 1u); // the menu was never reached
    }
}

TEST(Dialogue, NamesPipedWithLineFeedsAloneConvert) {
    ProgramRig rig(true, false);
    const std::string source = sampleBytes(400);
    writeFile(rig.onDisk("a.txt"), source);
    rig.streams.addInput(rig.typed("a.txt") + "\n" + rig.typed("b.txt") + "\n");
    // Only the names come from the redirected input; the menu still takes its key from the
    // keyboard.
    rig.keyboard.pressFunctionKey(4);

    EXPECT_EQ(rig.run(), 0);

    EXPECT_TRUE(showsStartScreen(rig.display, rig.typed("a.txt"), rig.typed("b.txt")));
    EXPECT_TRUE(test::holdsBytes(rig.onDisk("b.txt"), convertedBytes(source, 4)));
}

TEST(Dialogue, WithNoKeyboardTheMenuWaitEndsWithDeviceUnavailable) {
    ProgramRig rig(true, false);
    writeFile(rig.onDisk("a.txt"), "text");
    writeFile(rig.onDisk("b.txt"), "old");
    rig.streams.addInput(rig.typed("a.txt") + "\r" + rig.typed("b.txt") + "\r");

    EXPECT_EQ(rig.run(), 68);

    EXPECT_TRUE(showsStartScreen(rig.display, rig.typed("a.txt"), rig.typed("b.txt")));
    EXPECT_GT(test::rowStartingWith(rig.display, "Device unavailable in module QTS"), 0);
    // The old contents survive, so the target is neither emptied nor written to before a mode has
    // been chosen.
    EXPECT_TRUE(test::holdsBytes(rig.onDisk("b.txt"), "old"));
    EXPECT_EQ(rig.giveBacks(), 1);
}

TEST(Dialogue, AFailureWithoutANumberStillEndsThroughTheReport) {
    // No function key is queued, so a run that got past the exception would end at the menu with
    // 68. The 255 below can thus be told apart from it.
    ProgramRig rig(true, false);
    writeFile(rig.onDisk("a.txt"), "text");
    rig.streams.addInput(rig.typed("a.txt") + "\r" + rig.typed("b.txt") + "\r");
    bool thrown = false;
    rig.display.onRefresh([&](const test::MemoryDisplay&) {
        if (thrown) return;
        // Set before the throw, because showing the report can refresh the display again, and a
        // second exception there would disturb the very output being tested.
        thrown = true;
        throw std::bad_alloc();
    });

    EXPECT_EQ(rig.run(), 255);

    EXPECT_GT(test::rowStartingWith(rig.display, "Unprintable error in module QTS"), 0);
    EXPECT_EQ(rig.giveBacks(), 1);
}

} // namespace
} // namespace qts
