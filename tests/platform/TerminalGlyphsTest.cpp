#include "platform/TerminalGlyphs.h"

#include "codepages/CodePageCharacters.h"
#include "codepages/Utf8.h"
#include "codepages/Cp866.h"
#include "platform/TerminalCodePage.h"

#include <gtest/gtest.h>

#include <string>

namespace qts {
namespace {

constexpr CodePage singleBytePages[] = {CodePage::Koi8R, CodePage::Windows1251, CodePage::Cp866};

TEST(TerminalGlyphs, Utf8ShowsEveryCellAsItsGlyph) {
    const TerminalGlyphs glyphs(CodePage::Utf8);
    for (int b = 0; b < 256; ++b) {
        std::string utf8;
        appendUtf8(utf8, cp866ToUnicode(static_cast<std::uint8_t>(b)));
        EXPECT_EQ(glyphs.of(static_cast<std::uint8_t>(b)), utf8) << b;
    }
}

// No cell may act as a control: not C0, not DEL, not CSI; KOI8-R and Windows-1251 send
// nothing from the C1 range at all.
TEST(TerminalGlyphs, ASingleBytePageNeverSendsAControlByte) {
    for (const CodePage page : singleBytePages) {
        const TerminalGlyphs glyphs(page);
        for (int b = 0; b < 256; ++b) {
            const std::string_view shown = glyphs.of(static_cast<std::uint8_t>(b));
            ASSERT_EQ(shown.size(), 1u);
            const auto byte = static_cast<unsigned char>(shown[0]);
            EXPECT_GE(byte, 0x20) << b;
            EXPECT_NE(byte, 0x7F) << b;
            EXPECT_NE(byte, 0x9B) << b;
            if (page != CodePage::Cp866) {
                EXPECT_FALSE(byte >= 0x80 && byte <= 0x9F) << b;
            }
        }
    }
}

// Every Russian letter of the screen is that letter in the terminal's page (Ы of CP866,
// whose byte is the Linux console's CSI, as its small letter).
TEST(TerminalGlyphs, TheRussianLettersAreTheirOwnBytes) {
    for (const CodePage page : singleBytePages) {
        const TerminalGlyphs glyphs(page);
        for (char32_t c = U'\u0410'; c <= U'\u044F'; ++c) {
            const int cell = byteOf(CodePage::Cp866, c);
            ASSERT_GE(cell, 0);
            const char32_t expected = page == CodePage::Cp866 && c == U'\u042B' ? U'\u044B' : c;
            EXPECT_EQ(static_cast<unsigned char>(glyphs.of(static_cast<std::uint8_t>(cell))[0]),
                      byteOf(page, expected))
                << static_cast<unsigned>(c);
        }
    }
}

struct LookAlikeCase {
    CodePage page;
    std::uint8_t cell;
    char shown;
};

class TerminalGlyphLookAlikes : public testing::TestWithParam<LookAlikeCase> {};

TEST_P(TerminalGlyphLookAlikes, AGlyphThePageLacksIsItsLookAlike) {
    const LookAlikeCase& c = GetParam();
    EXPECT_EQ(TerminalGlyphs(c.page).of(c.cell), std::string(1, c.shown));
}

INSTANTIATE_TEST_SUITE_P(Cases, TerminalGlyphLookAlikes, testing::Values(
    LookAlikeCase{CodePage::Koi8R, 0xDD, '#'},        // the bar's half block, C1 in KOI8-R
    LookAlikeCase{CodePage::Windows1251, 0xDD, '#'},  // not in Windows-1251
    LookAlikeCase{CodePage::Koi8R, 0xC4, '-'},        // box drawing
    LookAlikeCase{CodePage::Windows1251, 0x07, '\xB7'}, // the bullet, at 95h there: the middle dot
    LookAlikeCase{CodePage::Koi8R, 0x1A, '>'},        // an arrow
    LookAlikeCase{CodePage::Koi8R, 0xFF, ' '},        // the no-break space
    LookAlikeCase{CodePage::Koi8R, 0x00, ' '}));

struct CodesetCase {
    const char* codeset;
    CodePage page;
};

class CodesetNames : public testing::TestWithParam<CodesetCase> {};

TEST_P(CodesetNames, NameTheTerminalsCodePage) {
    EXPECT_EQ(codePageOfCodeset(GetParam().codeset), GetParam().page) << GetParam().codeset;
}

INSTANTIATE_TEST_SUITE_P(Cases, CodesetNames, testing::Values(
    CodesetCase{"UTF-8", CodePage::Utf8},
    CodesetCase{"KOI8-R", CodePage::Koi8R},
    CodesetCase{"CP1251", CodePage::Windows1251},
    CodesetCase{"IBM866", CodePage::Cp866},
    CodesetCase{"ANSI_X3.4-1968", CodePage::Utf8}, // the C locale: terminals speak UTF-8
    CodesetCase{"ISO-8859-5", CodePage::Utf8},
    CodesetCase{"KOI8-U", CodePage::Utf8}));

} // namespace
} // namespace qts
