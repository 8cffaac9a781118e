// --repair through the real program on damaged UTF-8 saved with its byte order mark (as
// Notepad saves): the text after the mark is repaired, and the mark stays where the target is
// UTF-8, as a conversion of UTF-8 keeps it; a single-byte page gets the text without it.
#include "cli/CliRun.h"
#include "support/FileBytes.h"
#include "support/RepairDamage.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace qts {
namespace {

using test::CliRun;
using test::readFile;
using test::runCli;
using test::writeFile;

const std::string mark = "\xEF\xBB\xBF";
const std::string russian = "Съешь же ещё этих мягких французских булок, да выпей чаю.\n";

TEST(RepairAfterByteOrderMarkProgram, TheTextAfterTheMarkIsRepaired) {
    const RepairChain chains[] = {
        {CodePage::Windows1251, {WrongReading{ReadingPage::Cp866}, {}}, 1},
        {CodePage::Utf8, {WrongReading{ReadingPage::Windows1251}, {}}, 1},
    };
    for (const RepairChain& chain : chains) {
        const std::string damaged = mark + damagedBy(chain, russian);
        const std::string undid = "qts-decoder: (standard input): undid " + chainText(chain) + "\n";
        for (const bool fromPipe : {false, true}) {
            const CliRun utf8 = runCli({.args = {"--repair", "-t", "UTF-8"}, .input = damaged, .inputFromPipe = fromPipe});
            EXPECT_EQ(utf8.status, 0) << chainText(chain) << ": " << utf8.err;
            EXPECT_EQ(utf8.out, mark + russian) << chainText(chain);
            EXPECT_EQ(utf8.err, undid);
            const CliRun single = runCli({.args = {"--repair", "-t", "CP1251"}, .input = damaged, .inputFromPipe = fromPipe});
            EXPECT_EQ(single.status, 0) << chainText(chain) << ": " << single.err;
            EXPECT_EQ(single.out, encodedIn(russian, CodePage::Windows1251)) << chainText(chain);
        }
        const CliRun detect = runCli({.args = {"--detect", "--repair"}, .input = damaged});
        EXPECT_EQ(detect.out, "-: " + chainText(chain) + "\n");
    }
}

TEST(RepairAfterByteOrderMarkProgram, InPlaceAndWhereTheRepairStops) {
    const test::TemporaryFolder folder;
    const RepairChain chain{CodePage::Windows1251, {WrongReading{ReadingPage::Cp866}, {}}, 1};
    const std::string damaged = damagedBy(chain, russian);
    writeFile(folder / "in.txt", mark + damaged);
    const CliRun inPlace = runCli({.args = {"--repair", "-t", "UTF-8", "-i", folder / "in.txt"}, .input = {}});
    EXPECT_EQ(inPlace.status, 0) << inPlace.err;
    EXPECT_TRUE(readFile(folder / "in.txt") == mark + russian);

    // "Ґ" is no character CP866 has: the repair stops there, its place counted from the
    // input's first byte, the mark's three included, and no column for the mark.
    const std::string stopped = mark + damaged + "ab Ґ\n";
    const std::string place = "line 2, column 4, byte offset " + std::to_string(mark.size() + damaged.size() + 3);
    writeFile(folder / "stops.txt", stopped);
    for (const bool fromPipe : {false, true}) {
        const CliRun run = runCli({.args = {"--repair", "-t", "UTF-8"}, .input = stopped, .inputFromPipe = fromPipe});
        EXPECT_EQ(run.status, 84);
        EXPECT_EQ(run.out, mark + russian + "ab ");
        EXPECT_NE(run.err.find(place), std::string::npos) << run.err;
    }
    const CliRun strict =
        runCli({.args = {"--repair", "--strict", "-t", "UTF-8", folder / "stops.txt"}, .input = {}});
    EXPECT_EQ(strict.status, 84);
    EXPECT_EQ(strict.out, "");
    EXPECT_NE(strict.err.find(place), std::string::npos) << strict.err;
}

} // namespace
} // namespace qts
