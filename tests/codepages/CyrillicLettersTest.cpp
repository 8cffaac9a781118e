/*
 * Checks the table of Russian letters and their codes in three code pages. The set of letters is
 * compared with the alphabet, then each code is looked up in the program's own upper-half tables,
 * and last it is converted by iconv in both directions. Agreement with both sources shows that the
 * separately written tables hold the same codes.
 */
#include "codepages/CyrillicLetters.h"

#include "codepages/CodePageTables.h"
#include "codepages/Cp866.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <set>
#include <string>

namespace qts {
namespace {

// glibc's iconv, a reference that shares nothing with the program's tables.
std::string iconvConvert(const char* to, const char* from, const std::string& in) {
    iconv_t cd = iconv_open(to, from);
    // A missing converter is reported as a failure of its own, so it is not mistaken for a wrong
    // code.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "iconv lacks " << from << " -> " << to;
        return {};
    }
    std::string input = in;
    // Callers convert one character at a time, so 16 bytes are ample.
    char out[16] = {};
    char* inp = input.data();
    char* outp = out;
    size_t inLeft = input.size(), outLeft = sizeof out;
    const size_t done = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    // An error or unread input gives an empty string, which cannot equal the expected text, as
    // that has at least one byte.
    if (done == static_cast<size_t>(-1) || inLeft != 0) return {};
    return std::string(out, sizeof out - outLeft);
}

std::string utf8(char32_t c) {
    std::string s;
    appendUtf8(s, c);
    return s;
}

struct PageName {
    CodePage page;
    const char* iconvName;
};
constexpr PageName pages[] = {
    {CodePage::Cp866, "CP866"}, {CodePage::Windows1251, "CP1251"}, {CodePage::Koi8R, "KOI8-R"}};

TEST(CyrillicLetters, HoldTheWholeRussianAlphabetOnce) {
    // Ё and ё lie outside the run from А to я (U+0410 to U+044F), so they are added by hand.
    std::set<char32_t> expected{U'Ё', U'ё'};
    for (char32_t c = U'А'; c <= U'я'; ++c) expected.insert(c);
    std::set<char32_t> letters;
    for (const CyrillicLetter& l : cyrillicLetters) EXPECT_TRUE(letters.insert(l.letter).second);
    EXPECT_EQ(letters, expected);
}

// The letter table and the code pages' tables are written separately: they must agree.
TEST(CyrillicLetters, EveryCodeIsTheLettersEntryInItsCodePagesTable) {
    for (const CyrillicLetter& l : cyrillicLetters) {
        // The tables start at byte 0x80: А is 0x80 in CP866 and sits at index 0. A code below 0x80
        // would wrap to a huge unsigned index, and at() would throw.
        EXPECT_EQ(cp866High.at(l.cp866 - 0x80u), l.letter) << "CP866 byte " << int{l.cp866};
        EXPECT_EQ(windows1251High.at(l.windows1251 - 0x80u), l.letter)
            << "Windows-1251 byte " << int{l.windows1251};
        EXPECT_EQ(koi8rHigh.at(l.koi8r - 0x80u), l.letter) << "KOI8-R byte " << int{l.koi8r};
    }
}

TEST(CyrillicLetters, EveryCodeAgreesWithIconvBothWays) {
    for (const CyrillicLetter& l : cyrillicLetters) {
        for (const PageName& p : pages) {
            const std::string code(1, static_cast<char>(l.codeIn(p.page)));
            EXPECT_EQ(iconvConvert(p.iconvName, "UTF-8", utf8(l.letter)), code)
                << p.iconvName << " code of U+" << std::hex << static_cast<int>(l.letter);
            EXPECT_EQ(iconvConvert("UTF-8", p.iconvName, code), utf8(l.letter))
                << p.iconvName << " byte " << static_cast<int>(l.codeIn(p.page));
        }
    }
}

} // namespace
} // namespace qts
