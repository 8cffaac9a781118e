// The built program telling the page of text in Russian, Ukrainian, Belarusian, Bulgarian,
// Serbian and Macedonian, in every Cyrillic page it converts: an answer is right when iconv,
// decoding the input from the named page, gives the text back; where two pages read two
// different plausible texts the answer is unknown, and -f auto refuses to guess.
#include "cli/CliRun.h"
#include "support/IconvOracle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace qts {
namespace {

using test::CliRun;
using test::runCli;

// The page --detect names for `bytes` (from a pipe), with -v's words after it.
std::string detected(const std::string& bytes, bool verbose = false) {
    const CliRun run = runCli({.args = verbose ? std::vector<std::string>{"--detect", "-v"}
                                               : std::vector<std::string>{"--detect"},
                               .input = bytes, .inputFromPipe = true, .fileSizeLimit = 0});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with("-: ") && run.out.ends_with("\n")) << run.out;
    return run.out.size() > 4 ? run.out.substr(3, run.out.size() - 4) : run.out;
}

// Whether iconv, decoding `bytes` from the page named `name`, gives `text` back.
bool givesBack(const std::string& name, const std::string& bytes, const std::string& text) {
    if (name == "unknown" || name == "ASCII") return false;
    return IconvOracle(name.c_str(), "UTF-8").convertText(bytes) == text;
}

// The text with its letters, Latin and Cyrillic, in capitals.
std::string capitalsOf(const std::string& utf8) {
    const std::optional<std::string> wide = IconvOracle("UTF-8", "UTF-32LE").convertText(utf8);
    std::u32string characters(wide->size() / 4, U' ');
    std::memcpy(characters.data(), wide->data(), wide->size());
    for (char32_t& c : characters) {
        if ((c >= U'a' && c <= U'z') || (c >= U'\u0430' && c <= U'\u044F')) c -= 0x20;
        else if (c >= U'\u0450' && c <= U'\u045F') c -= 0x50;
        else if (c == U'\u0491') c = U'\u0490';
    }
    const std::string bytes(reinterpret_cast<const char*>(characters.data()), characters.size() * 4);
    return *IconvOracle("UTF-32LE", "UTF-8").convertText(bytes);
}

const std::string ukrainian =
    "Київ - столиця України. Її мешканці є свідками історії, і кожен з них знає свої вулиці.\n";
const std::string belarusianLine =
    "Беларуская мова мае свае асаблівасці: і, ў, ы стаяць побач у многіх словах, і гэта нармальна.\n";
// Interface strings and prose, 948 bytes in Windows-1251: і ў ы beside one another.
const std::string belarusian =
    "Адкрыць файл у новым акне\n"
    "Захаваць змены ў дакуменце\n"
    "Пашукаць тэкст на старонцы\n"
    "Выдаліць усе абраныя радкі\n"
    "Паказаць схаваныя файлы і папкі\n"
    "Змяніць памер шрыфту ў акне\n"
    "Друкаваць бягучую старонку\n"
    "Імпартаваць налады з іншай праграмы\n"
    "Абнавіць спіс даступных прылад\n"
    "Скапіяваць спасылку ў буфер абмену\n"
    "Закрыць усе ўкладкі, акрамя гэтай\n"
    "Аднавіць папярэдні сеанс працы\n"
    "Пераключыцца на поўнаэкранны рэжым\n"
    "Выйсці з праграмы без захавання\n"
    "Дадаць старонку ў закладкі\n"
    "Паведаміць пра памылку ў праграме\n"
    "Праверыць наяўнасць абнаўленняў\n"
    "Адкрыць налады прыватнасці і бяспекі\n"
    "Ачысціць спіс нядаўніх файлаў\n"
    "Выбраць мову інтэрфейсу\n"
    "Беларуская мова належыць да ўсходнеславянскіх моў.\n"
    "У яе алфавіце ёсць літары і ды ў, якіх няма ў рускім.\n"
    "Шмат слоў гучыць інакш: не \"что\", а \"што\", не \"или\", а \"ці\".\n"
    "Калі ўвечары ідзе дождж, мы застаёмся дома і чытаем кнігі.\n"
    "Сёння ў нашым горадзе адкрылі новую бібліятэку і музей.\n"
    "Дзеці вучацца ў школе, а пасля ўрокаў гуляюць у парку.\n";
const std::string soviet = "СССР распался в 1991 году, и СССР больше нет.\n";
const std::string iLove = "Я люблю тебя, жизнь, и надеюсь, что это взаимно.\n";

// What detection used to get wrong: Ukrainian in KOI8-U taken for KOI8-R with box drawing
// for і ї є; MacCyrillic for Windows-1251 ("џ люблю"); Belarusian in Windows-1251 beyond a few
// hundred bytes refused for its і beside ы; "СССР" in KOI8-R for Windows-1251 ("ууут").
TEST(LanguageDetectionProgram, NamesAPageThatGivesTheTextBack) {
    const struct {
        const char* what;
        std::string text;
        CodePage page;
    } cases[] = {
        {"Ukrainian in KOI8-U", ukrainian, CodePage::Koi8U},
        {"Russian in MacCyrillic", iLove, CodePage::MacCyrillic},
        {"Belarusian in Windows-1251, 948 bytes", belarusian, CodePage::Windows1251},
        {"СССР in KOI8-R", soviet, CodePage::Koi8R},
        {"СССР alone in KOI8-R", "СССР\n", CodePage::Koi8R},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = encodedIn(c.text, c.page);
        const std::string name = detected(bytes);
        EXPECT_TRUE(givesBack(name, bytes, c.text)) << name;
        const CliRun converted = runCli({.args = {"-f", "auto", "-t", "utf-8"}, .input = bytes,
                                         .inputFromPipe = true, .fileSizeLimit = 0});
        EXPECT_EQ(converted.status, 0) << converted.err;
        EXPECT_EQ(converted.out, c.text);
    }
}

// Each language in each page that holds its alphabet, plain and in capitals.
TEST(LanguageDetectionProgram, NamesEveryPageOfEveryLanguage) {
    const struct {
        const char* language;
        std::string text;
        std::vector<CodePage> pages;
    } cases[] = {
        {"Russian", "Съешь же ещё этих мягких французских булок, да выпей чаю. Широкая электрификация.\n",
         {CodePage::Cp866, CodePage::Windows1251, CodePage::Koi8R, CodePage::Koi8U, CodePage::Koi8Ru,
          CodePage::Iso88595, CodePage::MacCyrillic, CodePage::Cp1125, CodePage::Cp855, CodePage::Utf8}},
        {"Ukrainian", ukrainian,
         {CodePage::Windows1251, CodePage::Koi8U, CodePage::Koi8Ru, CodePage::Iso88595, CodePage::MacCyrillic,
          CodePage::Cp1125, CodePage::Cp855, CodePage::Utf8}},
        {"Belarusian", belarusianLine,
         {CodePage::Windows1251, CodePage::Koi8Ru, CodePage::Iso88595, CodePage::MacCyrillic, CodePage::Cp855,
          CodePage::Utf8}},
        {"Bulgarian", "Ах, чудна българска земьо, полюшвай цъфтящи жита; пътят към върха е дълъг.\n",
         {CodePage::Cp866, CodePage::Windows1251, CodePage::Koi8R, CodePage::Koi8U, CodePage::Koi8Ru,
          CodePage::Iso88595, CodePage::MacCyrillic, CodePage::Cp1125, CodePage::Cp855, CodePage::Utf8}},
        {"Serbian", "Љубазни фењерџија чађавог лица хоће да ми покаже штос, јер ђаци већ знају.\n",
         {CodePage::Windows1251, CodePage::Iso88595, CodePage::MacCyrillic, CodePage::Cp855, CodePage::Utf8}},
        {"Macedonian", "Македонскиот јазик е јужнословенски јазик. Ќе се видиме утре во градот, ако сакаш.\n",
         {CodePage::Windows1251, CodePage::Iso88595, CodePage::MacCyrillic, CodePage::Cp855, CodePage::Utf8}},
    };
    for (const auto& c : cases) {
        for (const std::string& text : {c.text, capitalsOf(c.text)}) {
            for (const CodePage page : c.pages) {
                SCOPED_TRACE(std::string(c.language) + " in " + IconvOracle::name(page) + ": " + text);
                const std::string bytes = encodedIn(text, page);
                const std::string shown = detected(bytes, true);
                EXPECT_TRUE(givesBack(shown.substr(0, shown.find(' ')), bytes, text)) << shown;
                EXPECT_NE(shown.find(std::string(", ") + c.language + ")"), std::string::npos) << shown;
            }
        }
    }
}

// "я люблю" in MacCyrillic is "Я люблю" in Windows-1251: both plausible, neither named.
TEST(LanguageDetectionProgram, TwoPlausibleTextsAreUnknownAndAutoRefusesNamingBoth) {
    const std::string bytes = encodedIn("я люблю", CodePage::MacCyrillic);
    const std::string shown = detected(bytes, true);
    EXPECT_TRUE(shown.starts_with("unknown (best guess ")) << shown;
    EXPECT_NE(shown.find("MAC-CYRILLIC"), std::string::npos) << shown;
    EXPECT_NE(shown.find("CP1251"), std::string::npos) << shown;

    const CliRun refused = runCli({.args = {"-f", "auto", "-t", "utf-8"}, .input = bytes,
                                   .inputFromPipe = true, .fileSizeLimit = 0});
    EXPECT_EQ(refused.status, 82);
    EXPECT_EQ(refused.out, "");
    const bool both = refused.err.find("CP1251 or MAC-CYRILLIC") != std::string::npos ||
                      refused.err.find("MAC-CYRILLIC or CP1251") != std::string::npos;
    EXPECT_TRUE(both) << refused.err;
    EXPECT_NE(refused.err.find("cannot tell which code page it is in: "), std::string::npos) << refused.err;
}

} // namespace
} // namespace qts
