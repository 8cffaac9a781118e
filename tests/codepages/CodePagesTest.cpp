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

TEST(CodePages, EverySingleBytePageHasTheWholeRussianAlphabetOnceAsLetters) {
    std::set<char32_t> expected{U'Ё', U'ё'};
    for (char32_t c = U'А'; c <= U'я'; ++c) expected.insert(c);
    for (const CodePageRow& row : codePageRows) {
        if (row.form != CodePageForm::SingleByte) continue;
        std::set<char32_t> letters;
        for (const char32_t c : row.letters) EXPECT_TRUE(letters.insert(c).second) << row.name;
        EXPECT_EQ(letters, expected) << row.name;
        // In the upper half, which letters-only conversions alone change.
        for (const char32_t c : row.letters) EXPECT_GE(byteOf(row.page, c), 0x80) << row.name;
    }
}

// The tables are written by hand: every byte must be what glibc's iconv makes of it, and
// every character the page has must come back to its byte.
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
