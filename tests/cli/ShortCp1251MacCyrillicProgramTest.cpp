// The built program with -f auto on short lines of the six languages in Windows-1251 and
// MacCyrillic, two pages that read much of a text alike: MacCyrillic's capitals А-Я sit at
// 80h-9Fh, where Windows-1251 has ђ ѓ љ њ ќ ћ џ and their capitals, so a short Serbian or
// Macedonian line read in the wrong one of them is nearly the same text ("ги ѓорне сите
// ѓубриња," becomes "ги Горне сите ГубриЬа,"). Each line is converted right or refused with
// status 82 and nothing written; never converted from the wrong page.
#include "cli/CliRun.h"
#include "support/IconvOracle.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qts {
namespace {

using test::CliRun;
using test::runCli;

struct Line {
    const char* language;
    const char* text;
    bool named; // plain enough in both pages that -f auto must convert it
};

const Line lines[] = {
    {"Russian", "Съешь же ещё этих мягких французских булок, да выпей чаю.\n", true},
    {"Russian", "Я пришёл домой поздно.\n", true},
    {"Russian", "Привет, как дела?\n", true},
    {"Ukrainian", "Ще не вмерла України і слава, і воля.\n", true},
    {"Ukrainian", "Їжак їсть яблуко в саду.\n", false},
    {"Ukrainian", "Гарний ґанок біля хати.\n", true},
    {"Belarusian", "Беларусь — краіна ў Еўропе.\n", true},
    {"Belarusian", "Ён ўзяў кнігу і пайшоў дадому.\n", true},
    {"Belarusian", "Я люблю родную мову.\n", false},
    {"Bulgarian", "Това е най-хубавият ден в живота ми.\n", true},
    {"Bulgarian", "Щъркелът лети над къщата.\n", false},
    {"Bulgarian", "Къде отиваш днес?\n", true},
    {"Serbian", "а Љупчо и Његош\n", false},
    {"Serbian", "Ђорђе и Милош су браћа.\n", true},
    {"Serbian", "Ћерка је отишла у школу.\n", false},
    {"Serbian", "Џеп му је био пун новца.\n", true},
    {"Serbian", "Његова књига је на столу.\n", true},
    {"Macedonian", "ги ѓорне сите ѓубриња,\n", false},
    {"Macedonian", "Македонија е земја на Балканот.\n", true},
    {"Macedonian", "Ќе дојдам утре наутро.\n", false},
    {"Macedonian", "Луѓето се собраа пред куќата.\n", true},
    {"Macedonian", "Ѓорѓи и Љупчо одат на пазар.\n", false},
    {"Macedonian", "Коњот пие вода од чешмата.\n", true},
};

TEST(ShortCp1251MacCyrillicProgram, EachLineIsConvertedFromItsOwnPageOrRefused) {
    for (const Line& line : lines) {
        for (const char* page : {"CP1251", "MAC-CYRILLIC"}) {
            SCOPED_TRACE(std::string(line.language) + " in " + page + ": " + line.text);
            const std::optional<std::string> bytes = IconvOracle("UTF-8", page).convertText(line.text);
            ASSERT_TRUE(bytes);
            const CliRun run = runCli({.args = {"-f", "auto", "-t", "utf-8"}, .input = *bytes,
                                       .inputFromPipe = true, .fileSizeLimit = 0});
            ASSERT_TRUE(run.exited);
            if (line.named) {
                EXPECT_EQ(run.status, 0) << run.err;
                EXPECT_EQ(run.out, line.text);
            } else if (run.status == 0) {
                EXPECT_EQ(run.out, line.text);
            } else {
                EXPECT_EQ(run.status, 82) << run.err;
                EXPECT_EQ(run.out, "");
            }
        }
    }
}

// The Windows-1251 line was named MacCyrillic with confidence 1.00: it is Windows-1251, or
// unknown with a confidence below a name's.
TEST(ShortCp1251MacCyrillicProgram, MacedonianLineIsNotMacCyrillicBeyondDoubt) {
    const std::optional<std::string> bytes = IconvOracle("UTF-8", "CP1251").convertText("ги ѓорне сите ѓубриња,\n");
    ASSERT_TRUE(bytes);
    const CliRun run = runCli({.args = {"--detect", "-v"}, .input = *bytes, .inputFromPipe = true,
                               .fileSizeLimit = 0});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with("-: CP1251 (") || run.out.starts_with("-: unknown (best guess ")) << run.out;
    EXPECT_EQ(run.out.find("confidence 1.00"), std::string::npos) << run.out;
}

} // namespace
} // namespace qts
