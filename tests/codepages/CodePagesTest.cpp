#include "codepages/CodePages.h"

#include "support/IconvOracle.h"
#include "codepages/CodePageCharacters.h"
#include "codepages/Utf8.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace qts {
namespace {

std::vector<std::uint8_t> utf8(char32_t c) {
    std::string s;
    appendUtf8(s, c);
    return {s.begin(), s.end()};
}

// A page's letters are the letters of the Cyrillic alphabets that iconv writes into it: the
// whole Russian alphabet in every page, and what Ukrainian, Belarusian, Serbian and
// Macedonian add where the page has it, each once and in the upper half.
TEST(CodePages, ThePageLettersAreTheAlphabetsLettersIconvWritesIntoIt) {
    std::u32string alphabet = U"ЁёҐґЄєІіЇїЎўЂђЃѓЅѕЈјЉљЊњЋћЌќЏџ";
    for (char32_t c = U'А'; c <= U'я'; ++c) alphabet.push_back(c);
    for (const CodePageRow& row : codePageRows) {
        if (row.form != CodePageForm::SingleByte) continue;
        std::set<char32_t> seen;
        for (const char32_t c : row.letters) EXPECT_TRUE(seen.insert(c).second) << row.name;
        EXPECT_EQ(seen, std::set<char32_t>(alphabet.begin(), alphabet.end())) << row.name;
        IconvOracle fromUtf8(CodePage::Utf8, row.page);
        for (const char32_t c : alphabet) {
            const IconvOracle::Result written = fromUtf8.convert(utf8(c));
            const bool has = written.converted && written.bytes.size() == 1;
            const bool russian = (c >= U'А' && c <= U'я') || c == U'Ё' || c == U'ё';
            EXPECT_EQ(isLetterOf(row.page, c), has) << row.name << " U+" << std::hex << std::uint32_t(c);
            if (russian) {
                EXPECT_TRUE(has) << row.name << " U+" << std::hex << std::uint32_t(c);
            }
            if (has) {
                EXPECT_GE(written.bytes[0], 0x80) << row.name;
            }
        }
    }
}

// The tables are written by scripts/make-code-page-tables.py from iconv, and must still be:
// every byte what glibc's iconv makes of it, every character the page has back to its byte.
TEST(CodePages, EveryByteOfEverySingleBytePageIsIconvsCharacter) {
    for (const CodePageRow& row : codePageRows) {
        if (row.form != CodePageForm::SingleByte) continue;
        IconvOracle toUtf8(row.page, CodePage::Utf8), fromUtf8(CodePage::Utf8, row.page);
        for (int b = 0; b < 256; ++b) {
            const auto byte = static_cast<std::uint8_t>(b);
            const char32_t c = characterOf(row.page, byte);
            const IconvOracle::Result read = toUtf8.convert({&byte, 1});
            if (c == noCharacter && b != 0) {
                EXPECT_FALSE(read.converted) << row.name << " byte " << b;
                continue;
            }
            EXPECT_TRUE(read.converted) << row.name << " byte " << b;
            EXPECT_EQ(read.bytes, utf8(c)) << row.name << " byte " << b;
            const IconvOracle::Result written = fromUtf8.convert(utf8(c));
            EXPECT_EQ(written.bytes, std::vector<std::uint8_t>{byte}) << row.name << " byte " << b;
        }
    }
}

} // namespace
} // namespace qts
