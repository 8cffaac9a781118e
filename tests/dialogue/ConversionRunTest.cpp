/*
 * Runs whole conversions through the rig and compares the progress bar, the printed text, the exit
 * status and the bytes left on disk with expectations built independently in the tests. Files and
 * key strokes are set up first, run() then does all the work, and the checks follow. Whatever has
 * to happen in mid-run, such as a mode switch, a break or a truncation, is done by a refresh
 * callback that watches for a bar cell turning green (attribute 0x0A) and uses a flag to act once.
 * The rest provoke write errors or change the screen width or the output's destination.
 */
#include "dialogue/ConversionRun.h"

#include "dialogue/ProgressBar.h"
#include "files/ChannelTestSupport.h"
#include "support/ProgramRig.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <algorithm>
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
using test::writeFile;

// In the strings compared with barCells, '#' stands for a green cell and '.' for a grey one, one
// character per column.
constexpr std::string_view allGreen = "####################";
constexpr std::string_view allGrey = "....................";
constexpr std::int64_t block = ConversionRun::blockSize;

// A rig that converts "a.txt" into "b.txt" with the key `mode` pressed at the menu.
void prepare(ProgramRig& rig, std::string_view source, int mode,
             std::string_view target = "b.txt") {
    // The strokes are read in the order they are queued: source name, target name, then the mode
    // key. A test that needs more keys, such as one for the wait after a break, must add them
    // after this call.
    writeFile(rig.onDisk("a.txt"), source);
    rig.typeName(rig.typed("a.txt"));
    rig.typeName(rig.typed(target));
    rig.keyboard.pressFunctionKey(mode);
}

// The expected cells fit 20 * position / size rounded up. Of 2 bytes, byte 1 falls in column 10
// and byte 2 in column 20; of 19 bytes, byte 1 gives 20/19, which rounds up to column 2, so column
// 1 stays grey. An empty source colours nothing, yet the run still ends normally with status 0.
TEST(ConversionRunThreads, TheBarTurnsGreenAsTheByteByByteRuleLeavesIt) {
    const struct {
        std::size_t size;
        std::string_view bar;
    } cases[] = {
        {0, allGrey},
        {1, "...................#"},
        {2, ".........#.........#"},
        {19, ".###################"},
        {20, allGreen},
        {1'000'000, allGreen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        ProgramRig rig;
        const std::string source = sampleBytes(c.size);
        prepare(rig, source, 1);

        EXPECT_EQ(rig.run(), 0);

        EXPECT_EQ(barCells(rig.display, barRow), c.bar);
        // Grey cells are drawn too, so the row is 20 characters long whatever the size.
        EXPECT_EQ(rig.display.trimmedRow(barRow).size(), 20u);
        EXPECT_TRUE(showsAt(rig.display, doneRow, 1, test::doneText, 0x0F));
        EXPECT_TRUE(test::holdsBytes(rig.onDisk("b.txt"), convertedBytes(source, 1)));
    }
}

TEST(ConversionRunThreads, ASwitchDuringTheRunTakesEffectAtTheNextBlock) {
    // Four whole blocks and a piece: block 2 ends in column 10, and so does block 3 begin.
    const std::int64_t size = 4 * block + 1000;
    const std::string source = sampleBytes(static_cast<std::size_t>(size));
    ProgramRig rig;
    // In place: a byte read after it was written, or converted twice, would show.
    writeFile(rig.onDisk("a.txt"), source);
    rig.typeName(rig.typed("a.txt"));
    rig.typeName(rig.typed("a.txt"));
    rig.keyboard.pressFunctionKey(1);
    bool struck = false;
    rig.display.onRefresh([&](const test::MemoryDisplay& display) {
        if (struck || display.attribute(barRow, 10) != 0x0A) return;
        struck = true;
        // Struck while block 2 is being shown, this leaves blocks 1 and 2 in mode 1 and puts
        // everything from block 3 on in mode 2.
        rig.keyboard.strike(2);
    });

    EXPECT_EQ(rig.run(), 0);

    const auto boundary = static_cast<std::size_t>(2 * block);
    EXPECT_TRUE(test::holdsBytes(rig.onDisk("a.txt"),
                                 convertedBytes(source.substr(0, boundary), 1) +
                                     convertedBytes(source.substr(boundary), 2)));
    // The first bar stops where the switch happened, and the second starts on the next row. Column
    // 10 is green in both, because block 2 ends in that cell and block 3 begins in it.
    EXPECT_EQ(barCells(rig.display, barRow), "##########..........");
    EXPECT_EQ(barCells(rig.display, barRow + 1), ".........###########");
    EXPECT_EQ(rig.display.trimmedRow(barRow + 2), "");
    EXPECT_TRUE(showsAt(rig.display, barRow + 3, 1, test::doneText, 0x0F));
    EXPECT_EQ(rig.display.trimmedRow(barRow + 4), "");
}

TEST(ConversionRunThreads, ASwitchNoticedAfterTheLoopSaysDoneTwice) {
    ProgramRig rig;
    const std::string source = sampleBytes(600);
    prepare(rig, source, 1);
    bool struck = false;
    rig.display.onRefresh([&](const test::MemoryDisplay& display) {
        // The trigger is the message itself, whose seven characters are read from column 1. By
        // then all 600 bytes are converted, so the new mode finds nothing left to do.
        if (struck || display.span(doneRow, 1, 7) != test::doneText.view()) return;
        struck = true;
        rig.keyboard.strike(2);
    });

    EXPECT_EQ(rig.run(), 0);

    EXPECT_EQ(barCells(rig.display, barRow), allGreen);
    EXPECT_TRUE(showsAt(rig.display, doneRow, 1, test::doneText, 0x0F));
    EXPECT_EQ(rig.display.trimmedRow(doneRow + 1), "");
    // The late switch still draws a bar of its own, but no byte follows to colour it, so it stays
    // grey. The file below must accordingly be converted once, in mode 1.
    EXPECT_EQ(barCells(rig.display, doneRow + 2), allGrey);
    EXPECT_EQ(rig.display.trimmedRow(doneRow + 3), "");
    EXPECT_TRUE(showsAt(rig.display, doneRow + 4, 1, test::doneText, 0x0F));
    EXPECT_EQ(rig.display.cursorRow(), doneRow + 5);
    EXPECT_TRUE(test::holdsBytes(rig.onDisk("b.txt"), convertedBytes(source, 1)));
}

TEST(ConversionRunThreads, ALongerOldTargetIsCutToTheSourcesLength) {
    ProgramRig rig;
    const std::string source = sampleBytes(1000);
    writeFile(rig.onDisk("b.txt"), std::string(5000, 'x'));
    prepare(rig, source, 3);

    EXPECT_EQ(rig.run(), 0);

    EXPECT_TRUE(test::holdsBytes(rig.onDisk("b.txt"), convertedBytes(source, 3)));
}

TEST(ConversionRunThreads, OneFileForSourceAndTargetIsConvertedInPlace) {
    ProgramRig rig;
    // The 77 bytes past the whole block make the last block a short one, so an in-place run has to
    // handle both kinds.
    const std::string source = sampleBytes(static_cast<std::size_t>(block + 77));
    prepare(rig, source, 4, "a.txt");

    EXPECT_EQ(rig.run(), 0);

    EXPECT_TRUE(test::holdsBytes(rig.onDisk("a.txt"), convertedBytes(source, 4)));
    EXPECT_EQ(barCells(rig.display, barRow), allGreen);
}

TEST(ConversionRunThreads, AWriteThatFindsNoRoomEndsWithTheReportAndNoDone) {
    // On Linux this device can be opened for writing, but each write fails for lack of space.
    // Elsewhere it may not exist, and the test is skipped.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    ProgramRig rig;
    writeFile(rig.onDisk("a.txt"), sampleBytes(100));
    rig.typeName(rig.typed("a.txt"));
    rig.typeName("/dev/full");
    rig.keyboard.pressFunctionKey(1);

    EXPECT_EQ(rig.run(), 61);

    // Cells turn green for bytes that were written, not for bytes read or converted; here none was
    // written.
    EXPECT_EQ(barCells(rig.display, barRow), allGrey);
    EXPECT_GT(test::rowStartingWith(rig.display, "Disk full in module QTS"), 0);
    EXPECT_EQ(test::rowStartingWith(rig.display, test::doneText), 0);
    EXPECT_EQ(rig.giveBacks(), 1);
}

// Into a new target the workers write ahead of the bar, and a break between blocks cuts off
// what they wrote past it; into an existing one nothing is written past the bar. Either way
// the target holds the blocks the bar shows, an existing one its old bytes past them.
TEST(ConversionRunThreads, ABreakLeavesTheTargetAsTheBarShowsIt) {
    const std::string source = sampleBytes(static_cast<std::size_t>(16 * block));
    // Four blocks longer than the source, so that old bytes remain to be compared both where the
    // run would have gone on and past the source's end.
    const std::string old(static_cast<std::size_t>(20 * block), 'x');
    enum class Target { New, Existing, InPlace };
    for (const Target kind : {Target::New, Target::Existing, Target::InPlace}) {
        const bool inPlace = kind == Target::InPlace;
        SCOPED_TRACE(inPlace ? "in place" : kind == Target::New ? "into a new file" : "into an existing file");
        ProgramRig rig;
        if (kind == Target::Existing) writeFile(rig.onDisk("b.txt"), old);
        prepare(rig, source, 1, inPlace ? "a.txt" : "b.txt");
        rig.keyboard.type("k");
        bool struck = false;
        rig.display.onRefresh([&](const test::MemoryDisplay& display) {
            // Column 3 turns green with block 2.
            if (struck || display.attribute(barRow, 3) != 0x0A) return;
            struck = true;
            EXPECT_TRUE(rig.keyboard.hook().strikeBreak());
        });

        EXPECT_EQ(rig.run(), 130);

        EXPECT_TRUE(struck);
        // Only the first three cells are compared, since the break message is written over the
        // ones after them.
        EXPECT_EQ(barCells(rig.display, barRow).substr(0, 3), "###");
        // In place the file stays as it was.
        const std::string converted = convertedBytes(source.substr(0, static_cast<std::size_t>(2 * block)), 1);
        // Three outcomes after two blocks: in place, the source unconverted, even where the bar is
        // green; over an old file, two converted blocks followed by its remaining 18; in a new
        // file, the two converted blocks and nothing more.
        EXPECT_TRUE(test::holdsBytes(
            rig.onDisk(inPlace ? "a.txt" : "b.txt"),
            inPlace                     ? source
            : kind == Target::Existing ? converted + old.substr(converted.size())
                                        : converted));
    }
}

// What standard output receives when every text is printed as the run prints it, one bar
// byte at a time: the fit rule against the column of the output, CR LF line ends.
class RedirectedReference {
public:
    // A text that does not fit in the rest of the row starts a new one, unless it already stands
    // in column 1. If the width were 80 and the column 79, two bytes would still fit and three
    // would move down. Filling a row exactly leaves the column one past the width, and the line
    // end is written only when another non-empty text follows. An empty text changes nothing.
    void text(std::string_view t) {
        const auto size = static_cast<std::int64_t>(t.size());
        if (size > 0 && column_ > 1 && size > ProgramRig::width - column_ + 1) lineEnd();
        bytes_ += t;
        column_ += size;
    }
    void line(std::string_view t) {
        text(t);
        lineEnd();
    }
    const std::string& bytes() const { return bytes_; }

private:
    void lineEnd() {
        bytes_ += "\r\n";
        column_ = 1;
    }

    std::string bytes_;
    // Counted from 1, like the screen's columns; it may stand past the width until the next text
    // or line end.
    std::int64_t column_ = 1;
};

TEST(ConversionRunThreads, RedirectedOutputReceivesWhatTheByteByByteRunWrites) {
    const std::size_t size = 1'000'000;
    ProgramRig rig(false, true);
    const std::string source = sampleBytes(size);
    prepare(rig, source, 2);

    EXPECT_EQ(rig.run(), 0);

    RedirectedReference expected;
    expected.line(test::banner);
    expected.text(test::sourcePrompt);
    // The two prompts follow each other directly, because the typed names and their line ends go
    // to the screen and not to the redirected output.
    expected.text(test::targetPrompt);
    for (std::string_view t : {"F1: ", "Dos => Win  ", " F2: ", "Win => Dos  ", " F3: ",
                               "Dos => Koi-8  ", " F4: "})
        expected.text(t);
    expected.line("Koi-8 => Dos ");
    expected.line("");
    expected.text(std::string(20, '\xDD'));
    // Each byte is a text of its own, so the fit rule wraps after every full row. Adding the
    // million cells as one string would never wrap inside it and would give different output.
    for (std::size_t i = 0; i < size; ++i) expected.text("\xDD");
    expected.line("");
    expected.line("");
    expected.line(test::doneText);
    // Compared inside EXPECT_TRUE so that a failure prints the two sizes instead of two outputs of
    // a million bytes.
    EXPECT_TRUE(rig.streams.output() == expected.bytes())
        << rig.streams.output().size() << " bytes written, " << expected.bytes().size()
        << " expected";
    EXPECT_TRUE(test::holdsBytes(rig.onDisk("b.txt"), convertedBytes(source, 2)));

    // The screen holds only the typed names; moving to each bar column still moved its cursor.
    EXPECT_EQ(rig.display.trimmedRow(1), rig.typed("a.txt"));
    EXPECT_EQ(rig.display.trimmedRow(2), rig.typed("b.txt"));
    for (int r = 3; r <= ProgramRig::height; ++r) EXPECT_EQ(rig.display.trimmedRow(r), "");
    EXPECT_EQ(rig.display.cursorRow(), 3);
    EXPECT_EQ(rig.display.cursorColumn(), 20);
}

// Every run moves its blocks through the data path's workers: all of these run under the
// thread checker.
TEST(ConversionRunThreads, ASwitchInPlaceConvertsEachBlockOnceUnderOneMode) {
    // The five extra bytes form a short last block, which must follow the switch like any other.
    const std::int64_t size = 6 * block + 5;
    const std::string source = sampleBytes(static_cast<std::size_t>(size));
    ProgramRig rig;
    prepare(rig, source, 3, "a.txt");
    bool struck = false;
    rig.display.onRefresh([&](const test::MemoryDisplay& display) {
        if (struck || display.attribute(barRow, 1) != 0x0A) return;
        struck = true;
        rig.keyboard.strike(4);
    });

    EXPECT_EQ(rig.run(), 0);

    const std::string after = test::readWholeFile(rig.onDisk("a.txt"));
    // Equal lengths are required before going on, because the substr calls below throw when they
    // start past the end of the string.
    ASSERT_EQ(after.size(), source.size());
    // Some whole blocks under F3, the rest under F4, the boundary between two blocks.
    std::int64_t boundary = 0;
    // The test does not fix the block at which F4 takes effect. It steps over the blocks that
    // match mode 3 and then requires all the rest to match mode 4; a block converted twice or
    // under mixed modes would fit neither.
    while (boundary < size &&
           after.substr(static_cast<std::size_t>(boundary), static_cast<std::size_t>(block)) ==
               convertedBytes(source.substr(static_cast<std::size_t>(boundary),
                                            static_cast<std::size_t>(block)), 3))
        boundary += block;
    EXPECT_GT(boundary, 0);
    EXPECT_TRUE(after.substr(static_cast<std::size_t>(boundary)) ==
                convertedBytes(source.substr(static_cast<std::size_t>(boundary)), 4));
}

TEST(ConversionRunThreads, AWriteFailingWhileTheNextBlockIsReadEndsWithTheReport) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    ProgramRig rig;
    // Three blocks, so that more reading is still to be done when the first write fails, unlike
    // the 100-byte source of the earlier test.
    writeFile(rig.onDisk("a.txt"), sampleBytes(static_cast<std::size_t>(3 * block)));
    rig.typeName(rig.typed("a.txt"));
    rig.typeName("/dev/full");
    rig.keyboard.pressFunctionKey(1);

    EXPECT_EQ(rig.run(), 61);

    EXPECT_GT(test::rowStartingWith(rig.display, "Disk full in module QTS"), 0);
    EXPECT_EQ(test::rowStartingWith(rig.display, test::doneText), 0);
}

// The bar as the byte-by-byte rule leaves it after the bytes 1 to `shown` of `size`.
std::string barAfter(std::int64_t shown, std::int64_t size) {
    // A cell is green when the first position belonging to it has been shown. The comparison with
    // column() keeps cells grey that own no byte at all, as happens when the source has fewer
    // bytes than the bar has cells. With nothing shown, the first condition settles it and no
    // position is computed.
    std::string cells;
    for (int c = 1; c <= ProgressBar::cells; ++c)
        cells += shown > 0 && ProgressBar::firstPositionOf(c, size) <= shown &&
                         ProgressBar::column(ProgressBar::firstPositionOf(c, size), size) == c
                     ? '#'
                     : '.';
    return cells;
}

TEST(ConversionRunThreads, ASourceCutShortDuringTheRunEndsWithInputPastEndOfFile) {
    const std::int64_t size = 6 * block;
    // The cut lies inside the fourth block, so the run meets the end of the file within a block
    // and not neatly between two.
    const std::int64_t cut = 3 * block + 1000;
    const std::string source = sampleBytes(static_cast<std::size_t>(size));
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "into another file");
        ProgramRig rig;
        prepare(rig, source, 1, inPlace ? "a.txt" : "b.txt");
        bool cutShort = false;
        // Another program truncates the source once the first block is shown.
        rig.display.onRefresh([&](const test::MemoryDisplay& display) {
            if (cutShort || display.attribute(barRow, 1) != 0x0A) return;
            cutShort = true;
            std::filesystem::resize_file(rig.onDisk("a.txt"), static_cast<std::uintmax_t>(cut));
        });

        EXPECT_EQ(rig.run(), 62);

        EXPECT_TRUE(cutShort);
        EXPECT_GT(test::rowStartingWith(rig.display, "Input past end of file in module QTS"), 0);
        EXPECT_EQ(test::rowStartingWith(rig.display, test::doneText), 0);
        // Converted as far as the source went, and not a byte further; a file converted in
        // place stays as the other program left it.
        const std::string left = source.substr(0, static_cast<std::size_t>(cut));
        EXPECT_TRUE(test::holdsBytes(rig.onDisk(inPlace ? "a.txt" : "b.txt"),
                                     inPlace ? left : convertedBytes(left, 1)));
        // The bar is still measured against the size at the start. Three of six blocks reach
        // column 10, and the 1000 bytes after them carry the green on into column 11 at least.
        EXPECT_EQ(barCells(rig.display, barRow), barAfter(cut, size));
    }
}

TEST(ConversionRunThreads, AScreenNarrowerThanTheBarStillFinishes) {
    const std::string source = sampleBytes(static_cast<std::size_t>(3 * block + 5));
    for (const int columns : {10, 19}) {
        for (const bool redirected : {false, true}) {
            SCOPED_TRACE(testing::Message() << columns << " columns"
                                            << (redirected ? ", output redirected" : ""));
            ProgramRig rig(false, redirected);
            // Set before run(), so that the whole dialogue is laid out on the narrow screen. Both
            // widths are below the bar's 20 cells.
            rig.columns = columns;
            prepare(rig, source, 2);

            EXPECT_EQ(rig.run(), 0);

            EXPECT_TRUE(test::holdsBytes(rig.onDisk("b.txt"), convertedBytes(source, 2)));
            if (redirected) {
                EXPECT_NE(rig.streams.output().find(test::doneText.view()), std::string::npos);
                continue;
            }
            // The row is searched for because prompts and menu may take more rows on a narrow
            // screen, where the usual row constants no longer hold. The bar stands two rows above
            // the message, so the row found must be greater than 2.
            const int done = test::rowStartingWith(rig.display, test::doneText);
            ASSERT_GT(done, 2);
            // The bar as far as the screen goes: every column it has, green.
            EXPECT_EQ(barCells(rig.display, done - 2), std::string(static_cast<std::size_t>(columns), '#'));
        }
    }
}

// A file size limit that ends the target inside the second block.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        // Lowers only the soft limit. The hard limit stays as it was, which lets an unprivileged
        // process raise the soft one again in the destructor.
        const rlimit limited{bytes, before_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Not copyable, because each copy would put the old limit back when it ended, possibly while
    // another was still meant to hold.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &before_); }

private:
    rlimit before_{};
};

TEST(ConversionRunThreads, AWriteFailingInsideABlockShowsEveryByteWrittenBeforeIt) {
    const std::int64_t size = 3 * block;
    const std::int64_t limit = block + 1000;
    const std::string source = sampleBytes(static_cast<std::size_t>(size));
    for (const bool redirected : {false, true}) {
        SCOPED_TRACE(redirected ? "output redirected" : "on the screen");
        ProgramRig rig(false, redirected);
        // The source is three blocks long and itself exceeds the limit, so it has to be written
        // before the limit is set.
        prepare(rig, source, 3);
        int status = 0;
        {
            // The limit applies to the whole process, so the inner scope ends it as soon as run()
            // returns, before the checks.
            const FileSizeLimit limited(static_cast<rlim_t>(limit));
            status = rig.run();
        }

        EXPECT_EQ(status, 61);
        // The write that crosses the limit is partly done: the target keeps block 1 and the first
        // 1000 bytes of block 2, and the bar must account for those too.
        EXPECT_TRUE(test::holdsBytes(rig.onDisk("b.txt"),
                                     convertedBytes(source.substr(0, static_cast<std::size_t>(limit)), 3)));
        if (redirected) {
            // The grey bar's 20 bytes, then one per byte written.
            const std::string& out = rig.streams.output();
            EXPECT_EQ(std::count(out.begin(), out.end(), '\xDD'), 20 + limit);
            EXPECT_NE(out.find("Disk full in module QTS"), std::string::npos);
        } else {
            EXPECT_EQ(barCells(rig.display, barRow), barAfter(limit, size));
            EXPECT_GT(test::rowStartingWith(rig.display, "Disk full in module QTS"), 0);
        }
    }
}

} // namespace
} // namespace qts
