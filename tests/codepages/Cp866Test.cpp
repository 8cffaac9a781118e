/*
 * Tests the CP866 conversions to and from Unicode. The upper half is compared with iconv, while
 * the whole table is checked for control codes and for a unique way back from glyph to byte. File
 * names are converted as whole strings.
 */
#include "codepages/Cp866.h"
#include "codepages/Utf8.h"
#include "support/IconvOracle.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace qts {
namespace {

// glibc's iconv is a neutral reference for the upper half of CP866.
std::string iconvToUtf8(std::uint8_t byte) {
    IconvOracle toUtf8(CodePage::Cp866, CodePage::Utf8);
    const IconvOracle::Result result = toUtf8.convert({&byte, 1});
    return std::string(result.bytes.begin(), result.bytes.end());
}

TEST(Cp866, UpperHalfMatchesIconv) {
    for (int b = 0x80; b < 0x100; ++b) {
        std::string utf8;
        appendUtf8(utf8, cp866ToUnicode(static_cast<std::uint8_t>(b)));
        EXPECT_EQ(utf8, iconvToUtf8(static_cast<std::uint8_t>(b))) << "byte " << b;
    }
}

TEST(Cp866, NoGlyphIsAControlCode) {
    // Byte values below 0x20 must therefore give printable glyphs too. The forbidden range stops
    // before U+00A0, the no-break space, which CP866 has at 0xFF.
    for (int b = 0; b < 256; ++b) {
        char32_t c = cp866ToUnicode(static_cast<std::uint8_t>(b));
        EXPECT_FALSE(c < 0x20 || (c >= 0x7F && c < 0xA0)) << "byte " << b;
    }
}

TEST(Cp866, EveryGlyphButNulMapsBackToItsByte) {
    std::set<char32_t> seen;
    // Byte 0 is left out of the round trip, so nothing is asserted here about its way back.
    for (int b = 1; b < 256; ++b) {
        char32_t c = cp866ToUnicode(static_cast<std::uint8_t>(b));
        EXPECT_TRUE(seen.insert(c).second) << "glyph of byte " << b << " is not unique";
        EXPECT_EQ(unicodeToCp866(c), std::optional<std::uint8_t>(b));
    }
    EXPECT_EQ(unicodeToCp866(U' '), std::optional<std::uint8_t>(0x20));
    EXPECT_EQ(unicodeToCp866(U'\u20AC'), std::nullopt); // the euro sign is not in CP866
}

TEST(Cp866, NamesKeepAsciiAndConvertCyrillic) {
    EXPECT_EQ(cp866NameToUtf8("dir/a.txt"), "dir/a.txt");
    EXPECT_EQ(cp866NameToUtf8("\x8f\xe0\xa8\xac\xa5\xe0"), "Пример");
}

} // namespace
} // namespace qts
