#include "codepages/LookAlikes.h"

#include "TranscodeTestSupport.h"
#include "codepages/CodePageCharacters.h"

#include <gtest/gtest.h>

namespace qts {
namespace {

TEST(LookAlikes, WhatACharacterTheTargetLacksBecomes) {
    const struct {
        CodePage from, to;
        const char* in;
        const char* out;
        std::uint64_t replaced;
    } cases[] = {
        // Between single-byte pages, one byte for one byte.
        {CodePage::Windows1251, CodePage::Cp866, "«Чайка» — № 5", "\"Чайка\" - № 5", 3},
        {CodePage::Windows1251, CodePage::Koi8R, "«Чайка» — № 5", "\"Чайка\" - N 5", 4},
        {CodePage::Cp866, CodePage::Windows1251, "┌──┐│╔═╗║╟╢└┘", "+--+|+=+|++++", 13},
        {CodePage::Cp866, CodePage::Windows1251, "░▒▓█▄▀▌▐■", "########•", 9},
        {CodePage::Cp866, CodePage::Windows1251, "∙√¤°·", "·V¤°·", 2},
        {CodePage::Cp866, CodePage::Koi8R, "┌─╥═╗│░▓∙√■° № ЎўЄєЇї", "┌─╥═╗│░▓∙√■° N УуЕеIi", 7},
        {CodePage::Koi8R, CodePage::Cp866, "≤≥≈²÷©⌠⌡", "<>~2/C||", 8},
        {CodePage::Koi8R, CodePage::Windows1251, "© ─ ≤ ·", "© - < ·", 2},
        {CodePage::Windows1251, CodePage::Cp866, "‚„…†‡€‰‹›‘’“”•–—™", ",\".++E%<>''\"\"∙--?", 17},
        {CodePage::Windows1251, CodePage::Cp866, "ЂЃЉЊЌЋЏђѓљњќћџ", "ДГЛНКЧДдглнкчд", 14},
        {CodePage::Windows1251, CodePage::Koi8R, "ЈјЅѕІіҐґЄєЇїЎў", "JjSsIiГгЕеIiУу", 14},
        {CodePage::Windows1251, CodePage::Cp866, "¦§¬\u00AD®±µ¶", "|S--R+u?", 8},
        {CodePage::Koi8U, CodePage::Koi8R, "Київ ґанок є", "Киiв ганок е", 3},
        {CodePage::Windows1251, CodePage::Iso88595, "«Чайка» — № 5°·", "\"Чайка\" - № 5o.", 5},
        {CodePage::MacCyrillic, CodePage::Cp866, "ƒ≠≤≥∆∞ Ђђ", "f#<>?? Дд", 8},
        {CodePage::Cp855, CodePage::Cp1125, "ђјљњћџѓќѕ ╔═╗", "дjлнчдгкs ╔═╗", 9},
        {CodePage::Iso88595, CodePage::Koi8U, "ЎўЈ§", "УуJS", 4},
        {CodePage::Cp1125, CodePage::MacCyrillic, "Ґґ░▒╬", "Ґґ##+", 3},
        // From UTF-8, a look-alike may take several bytes.
        {CodePage::Utf8, CodePage::Cp866, "… № © ™ € ₽ ½", "... № (C) (TM) EUR руб. 1/2", 6},
        {CodePage::Utf8, CodePage::Koi8R, "№ 5, ©", "No. 5, ©", 1},
        {CodePage::Utf8, CodePage::Cp866, "«Ёлка» — „да“", "\"Ёлка\" - \"да\"", 5},
        {CodePage::Utf8, CodePage::Cp866, "café, Gödel, Straße, Łódź", "cafe, Godel, Strasse, Lodz", 6},
        {CodePage::Utf8, CodePage::Windows1251, "• ● ■ ∙", "• • • ·", 3},
        {CodePage::Utf8, CodePage::Cp866, "• ● ╭─╮", "∙ ∙ +─+", 4},
        {CodePage::Utf8, CodePage::Cp866, "1\u202F000\u2009₽", "1\u00A0000 руб.", 3},
        {CodePage::Utf8, CodePage::Windows1251, "a\u3000b\u3001c\u3002", "a b,c.", 3},
        // Letters written with a combining mark compose; other marks (stress) are dropped.
        {CodePage::Utf8, CodePage::Cp866, "и\u0306 Е\u0308ж моло\u0301ко \u0306", "й Ёж молоко ", 4},
        {CodePage::Utf8, CodePage::Koi8R, "ели\u0306 ёе\u0308", "елй ёё", 2},
        // Invisible characters vanish from UTF-8; what has no look-alike becomes '?'.
        {CodePage::Utf8, CodePage::Cp866, "a\u200Bb\u00ADc\u2060d", "abcd", 3},
        {CodePage::Utf8, CodePage::Koi8R, "\U0001F600 \u4E2D", "? ?", 2},
    };
    for (const auto& c : cases) {
        const Converted got = convertWhole(Transcoder({c.from, c.to}), inPage(c.from, c.in));
        EXPECT_FALSE(got.result.fault) << c.in;
        EXPECT_EQ(got.bytes, inPage(c.to, c.out)) << c.in << " to " << c.out;
        EXPECT_EQ(got.result.lookAlikes, c.replaced) << c.in;
    }
}

// A byte the source page leaves undefined: '?' in a single-byte page, U+FFFD in UTF-8.
TEST(LookAlikes, AnUndefinedByteBecomesAReplacement) {
    const std::vector<std::uint8_t> in{'a', 0x98, 'b'};
    const Converted dos = convertWhole(Transcoder({CodePage::Windows1251, CodePage::Cp866}), in);
    EXPECT_EQ(dos.bytes, bytesOf("a?b"));
    EXPECT_EQ(dos.result.lookAlikes, 1u);
    const Converted utf8 = convertWhole(Transcoder({CodePage::Windows1251, CodePage::Utf8}), in);
    EXPECT_EQ(utf8.bytes, bytesOf("a\uFFFDb"));
    EXPECT_EQ(utf8.result.lookAlikes, 1u);
}

// Between single-byte pages every character some target lacks has a look-alike of its own,
// but for ™ and ¶, which no single byte resembles.
TEST(LookAlikes, EveryCharacterOfThePagesHasAOneByteLookAlike) {
    for (CodePage from : singleBytePages) {
        for (CodePage to : singleBytePages) {
            const Transcoder transcoder({from, to});
            for (int b = 0x80; b < 256; ++b) {
                const char32_t c = characterOf(from, static_cast<std::uint8_t>(b));
                // Controls (80h-9Fh of ISO-8859-5) and the few signs with no ASCII shape stay '?'.
                if (c == noCharacter || byteOf(to, c) >= 0 || c < 0xA0 || c == U'™' || c == U'¶' || c == U'∆' ||
                    c == U'∞')
                    continue;
                const std::vector<std::uint8_t> in{static_cast<std::uint8_t>(b)};
                EXPECT_NE(convertWhole(transcoder, in).bytes, bytesOf("?")) << "U+" << std::hex << std::uint32_t(c);
            }
        }
    }
}

} // namespace
} // namespace qts
