// --repair through the real program on short snippets where two chains, or two characters
// of one, make the same bytes of texts that differ in a few characters, or where a lost
// character's "?" meets the "?" of another: each comes back as it was (a lost character as "?").
#include "cli/CliRun.h"
#include "support/RepairDamage.h"

#include <gtest/gtest.h>

#include <string>

namespace qts {
namespace {

using test::CliRun;
using test::runCli;

constexpr RepairChain once(CodePage source, ReadingPage x) { return {source, {WrongReading{x}, {}}, 1}; }
constexpr RepairChain twice(CodePage source, WrongReading first, WrongReading second) {
    return {source, {first, second}, 2};
}

TEST(RepairCloseCandidatesProgram, SnippetsComeBackAsTheyWere) {
    const struct {
        RepairChain chain;
        std::string text;
        std::string repaired; // in UTF-8, "?" for what the chain lost
    } cases[] = {
        // MAC-CYRILLIC read as CP1251, converted by F2 and read as CP1252 makes the same bytes
        // of "?∙ презирай": the letter, not the sign.
        {once(CodePage::Cp866, ReadingPage::Windows1252), "Дж.К.Джером\nНе презирай смерть, ",
         "Дж.К.Джером\n?е презирай смерть, "},
        // ... and of "≥" for "і", "–" for "Р".
        {once(CodePage::Utf8, ReadingPage::Windows1252), "для складних систем писемності\nР",
         "дл? ?кладних ?и?тем пи?емно?ті\nР"},
        // A capital that starts a sentence is the text's own, though a chain makes it small.
        {once(CodePage::Utf8, ReadingPage::Windows1252), "и русская пословица\nЯ поцеловал ",
         "и ру??ка? по?ловица\nЯ поцеловал "},
        // ... and a word in capitals stays in capitals.
        {once(CodePage::Cp866, ReadingPage::Windows1252), "DD ЛАТИНСКАЯ ЗАГЛАВНАЯ БУКВА \"Z\"",
         "DD ЛАТИ?СКАЯ ЗАГЛАВ?АЯ ?УКВА \"Z\""},
        // Through F3 then F1 (and F4 then F2), two starts of UTF-8 share a byte: "Д" or "І"
        // before ".Джебран" is weighed in the text's language, in which "І" is no letter.
        {twice(CodePage::Utf8, {ReadingPage::Cp866, ConversionMode::DosToKoi8},
               {ReadingPage::Cp866, ConversionMode::DosToWin}),
         "Д.Джебран\nЖенщина достается тому", "Д.Джебран\nЖенщина достается тому"},
        {twice(CodePage::Utf8, {ReadingPage::Koi8R, ConversionMode::Koi8ToDos},
               {ReadingPage::Windows1251, ConversionMode::WinToDos}),
         "Д.Джебран\nЖенщина достается тому", "Д.Джебран\nЖенщина достается тому"},
        // Through F2 and CP1252, "Н" (D0h 9Dh) comes as "??": one character lost, not two signs.
        {twice(CodePage::Utf8, {ReadingPage::Windows1251, ConversionMode::WinToDos}, {ReadingPage::Windows1252}),
         "именем твоим\nПозволь смиренно преклонить колени!\n -- Н.А.Некрасо",
         "?????? т????\n??????ь ???р???? ?р??????ть ??????" "!\n -- ?.?.???р???"},
        // Bulgarian in KOI8-R read as CP1251 is also KOI8-R read as CP866, converted by F3 and
        // read as CP1251, but for "ф", which that makes a capital inside a word: "цъДна".
        {once(CodePage::Koi8R, ReadingPage::Windows1251),
         "Жълтата дюля беше щастлива, че пухът, който цъфна, замръзна като гьон.\n",
         "Жълтата дюля беше щастлива, че пухът, който цъфна, замръзна като гьон.\n"},
    };
    for (const auto& c : cases) {
        const CliRun run = runCli({.args = {"--repair", "-t", "UTF-8"}, .input = damagedBy(c.chain, c.text)});
        EXPECT_EQ(run.status, 0) << chainText(c.chain) << ": " << run.err;
        EXPECT_EQ(run.out, c.repaired) << chainText(c.chain);
        EXPECT_NE(run.err.find("undid " + chainText(c.chain)), std::string::npos) << run.err;
    }
}

// Clean text detection cannot place between CP1251 and MAC-CYRILLIC ("У" in one is "”" or
// "“" in the other): converted from the page that reads the letter, not refused.
TEST(RepairCloseCandidatesProgram, CleanTextBetweenTwoPagesFromThePageOfItsLetters) {
    const std::string text = "прочитаною з кожного джерела.\nУ ";
    for (const CodePage page : {CodePage::Windows1251, CodePage::MacCyrillic}) {
        const std::string bytes = encodedIn(text, page);
        const CliRun same = runCli({.args = {"--repair", "-t", std::string(codePageName(page))}, .input = bytes});
        EXPECT_EQ(same.status, 0) << codePageName(page) << ": " << same.err;
        EXPECT_EQ(same.out, bytes) << codePageName(page);
        const CliRun utf8 = runCli({.args = {"--repair", "-t", "UTF-8"}, .input = bytes});
        EXPECT_EQ(utf8.status, 0) << codePageName(page) << ": " << utf8.err;
        EXPECT_EQ(utf8.out, text) << codePageName(page);
        const CliRun detect = runCli({.args = {"--detect", "--repair"}, .input = bytes});
        EXPECT_EQ(detect.out, "-: " + std::string(codePageName(page)) + "\n");
    }
}

} // namespace
} // namespace qts
