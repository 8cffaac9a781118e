#include "codepages/Detection.h"

#include "codepages/CodePageCharacters.h"
#include "codepages/CodePageNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qts {
namespace {

// Encodes UTF-8 text into a single-byte code page through its table; ASCII stays.
std::vector<std::uint8_t> encode(std::u32string_view text, const std::array<char32_t, 128>& high) {
    std::vector<std::uint8_t> bytes;
    for (const char32_t c : text) {
        if (c < 0x80) {
            bytes.push_back(static_cast<std::uint8_t>(c));
            continue;
        }
        std::size_t b = 0;
        while (b < 128 && high[b] != c) ++b;
        EXPECT_LT(b, 128u) << "U+" << std::hex << static_cast<std::uint32_t>(c);
        bytes.push_back(static_cast<std::uint8_t>(0x80 + b));
    }
    return bytes;
}

std::vector<std::uint8_t> utf8(std::string_view text) {
    return {text.begin(), text.end()};
}

struct PageCase {
    std::string_view page;
    const std::array<char32_t, 128>* high;
};

constexpr PageCase singleBytePages[] = {
    {codePageName(CodePage::Cp866), &upperHalf(CodePage::Cp866)},
    {codePageName(CodePage::Windows1251), &upperHalf(CodePage::Windows1251)},
    {codePageName(CodePage::Koi8R), &upperHalf(CodePage::Koi8R)},
};

TEST(DetectionTest, NamesEachSingleBytePageOfRussianProse) {
    const std::u32string_view texts[] = {
        U"Выводит информацию о файлах (текущий каталог по умолчанию).",
        U"ВЫВОДИТ ИНФОРМАЦИЮ О ФАЙЛАХ (ТЕКУЩИЙ КАТАЛОГ ПО УМОЛЧАНИЮ).",
        U"Мама мыла раму",
        U"привет",
    };
    for (const PageCase& page : singleBytePages) {
        for (const std::u32string_view text : texts) {
            const Detection d = detectEncoding(encode(text, *page.high));
            EXPECT_EQ(detectedName(d), page.page) << page.page;
        }
    }
}

// A screen of a DOS program saved to a file: a frame of box drawing around a few words.
TEST(DetectionTest, NamesCp866FullOfBoxDrawing) {
    const std::u32string_view screens[] = {
        U"╔══════════════════════════════╗\n"
        U"║  Отчёт за январь             ║\n"
        U"╠════════╤═════════╤═══════════╣\n"
        U"║ Код    │ Сумма   │ Итог      ║\n"
        U"╟────────┼─────────┼───────────╢\n"
        U"║ 12     │ 300     │ 4500      ║\n"
        U"╚════════╧═════════╧═══════════╝\n",
        U"┌──────────┐\n│ Меню     │\n├──────────┤\n│ Выход    │\n└──────────┘\n",
        U"░░░▒▒▒▓▓▓███ ВНИМАНИЕ ███▓▓▓▒▒▒░░░\n",
    };
    for (const std::u32string_view screen : screens) {
        const Detection d = detectEncoding(encode(screen, cp866High));
        EXPECT_EQ(detectedName(d), "CP866");
        EXPECT_GT(d.confidence, 0.99);
    }
    // The same frame with no word in it has nothing Russian to tell the page by.
    const Detection bare = detectEncoding(encode(U"╔════╗\n║    ║\n╚════╝\n", cp866High));
    EXPECT_NE(detectedName(bare), "CP1251");
    EXPECT_NE(detectedName(bare), "KOI8-R");
}

// English prose with a Russian word or two: the page is named or unknown, never a wrong one
// with high confidence.
TEST(DetectionTest, NeverNamesAWrongPageForMostlyLatinTextWithConfidence) {
    const std::u32string_view texts[] = {
        U"The program converts text files; see the manual for the options. Пример",
        U"Build with cmake and ninja, then run the tests (тест) on every preset.",
        U"Error 53 means the file was not found: Файл не найден.",
        U"Copyright (c) 1994 by the author. Все права защищены.",
        U"x = 1; y = 2; // да",
        U"CPU: Intel, RAM: 640K, ОК",
    };
    for (const PageCase& page : singleBytePages) {
        for (const std::u32string_view text : texts) {
            const Detection d = detectEncoding(encode(text, *page.high));
            if (detectedName(d) != "unknown") {
                EXPECT_TRUE(detectedName(d) == page.page || d.confidence < 0.9)
                    << page.page << " taken for " << detectedName(d) << " ("
                    << d.confidence << ")";
            }
        }
    }
}

// Western European text in ISO 8859-1 (or Windows-1252) is no Russian page at all.
TEST(DetectionTest, CallsTextInAnotherLanguageUnknown) {
    const std::vector<std::uint8_t> german = {
        'D', 'i', 'e', ' ', 'G', 'r', 0xF6, 0xDF, 'e', ' ', 'd', 'e', 'r', ' ', 'D', 'a', 't', 'e', 'i', ' ',
        'w', 'i', 'r', 'd', ' ', 'f', 0xFC, 'r', ' ', 'j', 'e', 'd', 'e', 's', ' ', 'M', 'a', 'l', ' ',
        'g', 'e', 'p', 'r', 0xFC, 'f', 't', ';', ' ', 0xC4, 'n', 'd', 'e', 'r', 'u', 'n', 'g', 'e', 'n', ' ',
        's', 'i', 'n', 'd', ' ', 'm', 0xF6, 'g', 'l', 'i', 'c', 'h', ' ', 'u', 'n', 'd', ' ', 'n', 0xF6, 't',
        'i', 'g', '.', '\n'};
    EXPECT_EQ(detectedName(detectEncoding(german)), "unknown");
}

// A sample may end inside a character of a longer file; but one that ends in the start of a
// sequence no later byte can make valid (an overlong form, a surrogate, past U+10FFFF) is not
// UTF-8, however well the rest reads.
TEST(DetectionTest, ASampleCutWhereNoByteCanCompleteItIsNotUtf8) {
    const std::string text = "Съешь же ещё этих мягких французских булок, да выпей чаю.";
    for (const std::string_view tail : {"\xE0\x80", "\xED\xA0", "\xF4\x90", "\xF0\x80"}) {
        const Detection d = detectEncoding(utf8(text + std::string(tail)));
        EXPECT_NE(d.page, CodePage::Utf8) << "ends in " << std::hex << int(std::uint8_t(tail[0])) << " "
                                          << int(std::uint8_t(tail[1]));
    }
    for (const std::string_view tail : {"\xD0", "\xE2\x80", "\xF0\x9F\x98"})
        EXPECT_EQ(detectEncoding(utf8(text + std::string(tail))).page, CodePage::Utf8);
}

TEST(DetectionTest, NamesUtf8AndAscii) {
    EXPECT_EQ(detectEncoding(utf8("Мама мыла раму")).page, CodePage::Utf8);
    const Detection ascii = detectEncoding(utf8("plain text, 42\n"));
    EXPECT_EQ(detectedName(ascii), "ASCII");
    EXPECT_EQ(ascii.confidence, 1.0);
    EXPECT_EQ(detectedName(detectEncoding({})), "ASCII");
}

// A byte order mark is written by programs that write UTF-8: what follows it is UTF-8 when
// it is valid, even with nothing but ASCII after it.
TEST(DetectionTest, NamesUtf8AfterAByteOrderMark) {
    const std::string_view texts[] = {"", "plain text, 42\n", "Мама мыла раму", "Grüße"};
    for (const std::string_view text : texts) {
        const Detection d = detectEncoding(utf8("\xEF\xBB\xBF" + std::string(text)));
        EXPECT_EQ(detectedName(d), "UTF-8") << text;
    }
}

// UTF-8 is told by its characters, not by its language: text in another language, typography
// without a Russian letter, or a little Russian among them.
TEST(DetectionTest, NamesUtf8OfOrdinaryCharactersOfAnyLanguage) {
    const std::string_view texts[] = {
        "Grüße aus München",
        "café",
        "naïve façade, señor",
        "\u201Cquoted\u201D \u2014 a dash",
        "\u201Eja\u201C",
        "Price: 5 \u20AC, 3 \u00BD kg, 20 \u00B0C",
        "\u00A0",
        "x \u2264 y \u2260 z \u2192 \u221E",
        "\u03B1 + \u03B2 = \u03B3",
        "\u2713 done \u2605",
        "Grüße, Иван!",
        "Київ, їжак, ґанок",
        "Zażółć gęślą jaźń",
    };
    for (const std::string_view text : texts) {
        const Detection d = detectEncoding(utf8(text));
        EXPECT_EQ(detectedName(d), "UTF-8") << text << " taken for " << detectedName(d);
    }
}

// Short CP866 text in small letters can be valid UTF-8 by chance: "раз" is E0 A0 A7, a
// Samaritan character in UTF-8. What the characters would be decides.
TEST(DetectionTest, NamesCp866ThatIsValidUtf8ByChance) {
    // "хал" is CJK in UTF-8, "ыла" Hangul, "рес" Devanagari.
    const std::u32string_view words[] = {U"раз", U"рад", U"тип", U"раз два",
                                         U"хал", U"ыла", U"рес"};
    for (const std::u32string_view word : words) {
        const std::vector<std::uint8_t> bytes = encode(word, cp866High);
        const Detection d = detectEncoding(bytes);
        EXPECT_EQ(detectedName(d), "CP866") << detectedName(d);
    }
    // Such text with a Latin letter typed for a Russian one, or a capital inside a word, is
    // not Russian words and not beyond chance as UTF-8: unknown. So may "там" and "сам" be,
    // which CP855 reads as words ("Раг", "Рап").
    const std::u32string_view slips[] = {U"самo", U"фигy.", U"эХо", U"там", U"сам"};
    for (const std::u32string_view slip : slips) {
        const Detection d = detectEncoding(encode(slip, cp866High));
        EXPECT_TRUE(detectedName(d) == "CP866" || detectedName(d) == "unknown")
            << detectedName(d);
    }
}

// Valid UTF-8 whose characters beyond ASCII are of another script reads in a single-byte page
// as letters glued to box drawing or to Latin, or in mixed case ("中" is "ф╕н" in CP866, the
// ideographic space U+3000 "Ц──" in KOI8-R): UTF-8 or unknown, never a single-byte page.
TEST(DetectionTest, NeverNamesASingleBytePageForUtf8OfOtherScripts) {
    const std::string_view texts[] = {
        "中文",
        "hello 中文 world",
        "日本語のテキストです。",
        "한국어",
        "שלום עולם",
        "Shalom: שלום",
        "مرحبا بالعالم",
        "Arabic: مرحبا",
        "नमस्ते दुनिया",
        "Hindi: नमस्ते",
        "⠓⠑⠇⠇⠕ ⠺⠕⠗⠇⠙",
        "Braille: ⠓⠑⠇⠇⠕",
        "ideographic\u3000space",
    };
    for (const std::string_view text : texts) {
        const Detection d = detectEncoding(utf8(text));
        EXPECT_TRUE(detectedName(d) == "UTF-8" || detectedName(d) == "unknown")
            << text << " taken for " << detectedName(d) << " (" << d.confidence << ")";
    }
}

// Where chance cannot have made the UTF-8, it is named: prose with one ideographic space in
// it (Russian text valid UTF-8 by chance has its words for most of its letters), or more
// characters of another script than such text forms.
TEST(DetectionTest, NamesUtf8OfOtherScriptsBeyondChance) {
    const std::string_view texts[] = {
        "Updates since v2.2\n\n * The command line completion learned to complete\u3000the\n"
        "   options of git-log and the names of the remote branches.\n",
        "日本語のテキストです。",
        "שלום עולם",
        "مرحبا بالعالم",
        "नमस्ते दुनिया",
        "⠓⠑⠇⠇⠕ ⠺⠕⠗⠇⠙",
    };
    for (const std::string_view text : texts) {
        const Detection d = detectEncoding(utf8(text));
        EXPECT_EQ(detectedName(d), "UTF-8") << text << " taken for " << detectedName(d);
    }
}

// An unknown answer claims no certainty: the best guess is named only when the sample reads
// as Russian text in some code page, and then with its own, low, confidence.
TEST(DetectionTest, GivesUnknownNoConfidence) {
    std::vector<std::uint8_t> binary;
    for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<std::uint8_t>((i * 7919) >> 3));
    const std::vector<std::vector<std::uint8_t>> unknown = {
        binary,
        {'D', 'i', 'e', ' ', 'G', 'r', 0xF6, 0xDF, 'e', ' ', 'f', 0xFC, 'r', ' ', 'S', 'i', 'e'},
    };
    for (const std::vector<std::uint8_t>& sample : unknown) {
        const Detection d = detectEncoding(sample);
        ASSERT_EQ(detectedName(d), "unknown");
        EXPECT_EQ(detectedName(d.runnerUp), "unknown");
        EXPECT_EQ(d.confidence, 0.0);
    }
    // "ах" in KOI8-R reads as a word in more than one page ("БИ" in Windows-1251), none by
    // far: the best guess and the page beside it, with less confidence than a named page has.
    const Detection guessed = detectEncoding(encode(U"ах", koi8rHigh));
    ASSERT_EQ(detectedName(guessed), "unknown");
    ASSERT_TRUE(guessed.runnerUp && guessed.rival);
    EXPECT_TRUE((guessed.runnerUp == CodePage::Koi8R) != (guessed.rival == CodePage::Koi8R));
    EXPECT_GT(guessed.confidence, 0.0);
    EXPECT_LT(guessed.confidence, 0.95);
}

TEST(DetectionTest, AcceptsUtf8CutInsideACharacterAtTheEndOfTheSample) {
    std::vector<std::uint8_t> sample = utf8("Выводит информацию о файлах");
    sample.pop_back(); // half of the last letter
    EXPECT_EQ(detectedName(detectEncoding(sample)), "UTF-8");
}

TEST(DetectionTest, CallsBinaryDataUnknown) {
    std::vector<std::uint8_t> binary;
    for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<std::uint8_t>((i * 7919) >> 3));
    EXPECT_EQ(detectedName(detectEncoding(binary)), "unknown");
}

TEST(DetectionTest, NamesEveryAnswerAsTheCommandLineSpellsIt) {
    const std::pair<Detection, std::string_view> answers[] = {
        {{CodePage::Cp866, false, 1.0, std::nullopt}, "CP866"},
        {{CodePage::Windows1251, false, 1.0, std::nullopt}, "CP1251"},
        {{CodePage::Koi8R, false, 1.0, std::nullopt}, "KOI8-R"},
        {{CodePage::Utf8, false, 1.0, std::nullopt}, "UTF-8"},
        {{std::nullopt, true, 1.0, std::nullopt}, "ASCII"},
        {{std::nullopt, false, 0.0, std::nullopt}, "unknown"},
    };
    for (const auto& [detection, name] : answers) EXPECT_EQ(detectedName(detection), name);
    EXPECT_EQ(detectedName(std::optional<CodePage>{}), "unknown");
}

TEST(DetectionTest, AsciiAndUnknownNameNoPage) {
    const Detection ascii = detectEncoding(utf8("plain text\n"));
    EXPECT_TRUE(ascii.ascii);
    EXPECT_EQ(ascii.page, std::nullopt);
    const Detection unknown = detectEncoding(utf8(std::string_view("\0\1\2\3", 4)));
    EXPECT_FALSE(unknown.ascii);
    EXPECT_EQ(unknown.page, std::nullopt);
}

} // namespace
} // namespace qts
