// --repair through the real program on clean text and on text of which only a part is
// damaged: clean text in any of the six languages, in any page that holds it, is never
// changed but converted from its own page; a clean part after a damaged one stops the repair
// with its place, and neither part is written wrong.
#include "cli/CliRun.h"
#include "codepages/CodePages.h"
#include "codepages/Utf16.h"
#include "support/IconvOracle.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace qts {
namespace {

using test::CliRun;
using test::runCli;

std::string iconvText(const char* from, const char* to, const std::string& bytes) {
    IconvOracle iconv(from, to);
    return iconv.convertText(bytes).value();
}

TEST(RepairCleanPartsProgram, CleanTextIsNeverChanged) {
    const std::vector<std::string> texts = {
        "Съешь же ещё этих мягких французских булок, да выпей чаю.\n",
        "Чуєш їх, доцю, га? Кумедна ж ти, прощайся без ґольфів!\n",
        "У рудога вераб'я ў сховішчы пад фатэлем ляжаць нейкія гаючыя зёлкі.\n",
        // In KOI8-R, taken for a chain of two readings through F1 and F3, and "цъфна" written
        // as "┐╙├на".
        "Жълтата дюля беше щастлива, че пухът, който цъфна, замръзна като гьон.\n",
        "Љубазни фењерџија чађавог лица хоће да ми покаже штос.\n",
        // In UTF-8, taken for "CP1251 read as MAC-CYRILLIC" (a gain of 5 % over the text as it
        // stands) and written as "Бидарот Ое ги Їорне сите Їубриїа, а јупчо и ѕегош се Ывакаат."
        "Ѕидарот ќе ги ѓорне сите ѓубриња, а Љупчо и Његош се џвакаат.\n",
        "Ќе одам во Скопје.\n",
    };
    for (const std::string& text : texts) {
        for (const CodePage page : allCodePages) {
            if (isUtf16(page)) continue;
            const std::optional<std::string> bytes = IconvOracle(CodePage::Utf8, page).convertText(text);
            if (!bytes) continue; // the page lacks a letter of the language
            for (const CodePage target : {page, CodePage::Utf8}) {
                const CliRun run =
                    runCli({.args = {"--repair", "-t", std::string(codePageName(target))}, .input = *bytes});
                // Detection may not tell some single-byte pages apart on a short text of rare
                // letters: then nothing is written (82), which is no repair either.
                if (run.status == 82) {
                    EXPECT_TRUE(run.out.empty()) << codePageName(page) << ": " << text;
                    EXPECT_NE(run.err.find("cannot tell which code page"), std::string::npos) << run.err;
                    continue;
                }
                const std::string expected = target == page ? *bytes : text;
                EXPECT_EQ(run.out, expected) << codePageName(page) << " -t " << codePageName(target) << ": " << text
                                             << run.err;
                EXPECT_EQ(run.status, 0) << codePageName(page) << ": " << text << run.err;
            }
        }
    }
}

const std::string moscow = "Москва — столица России, крупнейший по численности населения город страны.\n";

// UTF-8 read as CP1251 and saved as UTF-8, then the same text pasted in as it is: the damaged
// part is repaired and the repair stops at the clean one, with its place. Was: status 0,
// "undid MAC-CYRILLIC read as CP1251" (nearly one to one on Cyrillic, so that chain makes any
// such text), both parts written wrong.
TEST(RepairCleanPartsProgram, ACleanPartAfterADamagedOneStopsTheRepair) {
    const std::string damaged = iconvText("CP1251", "UTF-8", moscow);
    const CliRun run = runCli({.args = {"--repair", "-t", "UTF-8"}, .input = damaged + moscow});
    EXPECT_EQ(run.status, 84) << run.err;
    EXPECT_EQ(run.out, moscow) << run.err;
    EXPECT_NE(run.err.find("undid UTF-8 read as CP1251"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("line 2, column 1"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("MAC-CYRILLIC"), std::string::npos) << run.err;
}

// In place, the same file is left as it was: nothing is written wrong, and the user is told.
TEST(RepairCleanPartsProgram, ACleanPartAfterADamagedOneLeavesTheFileAsItWas) {
    const test::TemporaryFolder folder;
    const std::string input = iconvText("CP1251", "UTF-8", moscow) + moscow;
    std::ofstream(folder / "in.txt", std::ios::binary) << input;
    const CliRun run = runCli({.args = {"--repair", "-i", "-t", "UTF-8", folder / "in.txt"}, .input = ""});
    EXPECT_EQ(run.status, 84) << run.err;
    EXPECT_NE(run.err.find("left as it was"), std::string::npos) << run.err;
    std::ifstream in(folder / "in.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), input);
}

// The clean part first: no chain makes the text from its start, so it is left as it is (the
// damaged part is valid UTF-8 and is copied as it stands), and the program says so.
TEST(RepairCleanPartsProgram, ADamagedPartAfterACleanOneIsLeftAsItIs) {
    const std::string damaged = iconvText("CP1251", "UTF-8", moscow);
    const CliRun run = runCli({.args = {"--repair", "-t", "UTF-8"}, .input = moscow + damaged});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, moscow + damaged) << run.err;
    EXPECT_NE(run.err.find("already in UTF-8, left unchanged"), std::string::npos) << run.err;
}

} // namespace
} // namespace qts
