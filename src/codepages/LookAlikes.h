#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace qts {

// What stands for a character that a target code page lacks. Between two single-byte pages
// a character must keep its one byte: the first of `kin` the target has, else `ascii`. From
// UTF-8 lengths may change: `text` when the target has all of it, else the same as between
// single-byte pages; an invisible character (zero-width ones, the soft hyphen) is dropped.
// A character with no entry becomes '?'.
struct LookAlike {
    char32_t character;
    std::u32string_view kin;  // characters of some of the pages that stand for it, best first
    char ascii;               // its one-byte ASCII form, '?' where it has none
    std::u32string_view text; // its longer form from UTF-8 ("..." for …), empty where none
    bool invisible = false;   // dropped from UTF-8
};

// Sorted by character. Cyrillic letters of other languages become the Russian letter that
// reads or looks the same (Є to Е, Ў to У, Ђ to Д), Latin ones of the same shape their
// Latin letter (І to I, Ј to J, Ѕ to S).
inline constexpr LookAlike symbolLookAlikes[] = {
    {U'\u00A1', {}, '!', {}},             // ¡
    {U'\u00A2', {}, 'c', {}},             // ¢
    {U'\u00A3', {}, 'L', U"GBP"},         // £
    {U'\u00A4', {}, '*', {}},             // ¤
    {U'\u00A5', {}, 'Y', U"JPY"},         // ¥
    {U'\u00A6', {}, '|', {}},             // ¦
    {U'\u00A7', {}, 'S', {}},             // §
    {U'\u00A8', {}, '"', {}},             // ¨
    {U'\u00A9', {}, 'C', U"(C)"},         // ©
    {U'\u00AB', {}, '"', {}},             // «
    {U'\u00AC', {}, '-', {}},             // ¬
    {U'\u00AD', {}, '-', {}, true},       // soft hyphen
    {U'\u00AE', {}, 'R', U"(R)"},         // ®
    {U'\u00AF', {}, '-', {}},             // ¯
    {U'\u00B0', {}, 'o', {}},             // °
    {U'\u00B1', {}, '+', U"+-"},          // ±
    {U'\u00B2', {}, '2', {}},             // ²
    {U'\u00B3', {}, '3', {}},             // ³
    {U'\u00B4', {}, '\'', {}},            // ´
    {U'\u00B5', {}, 'u', {}},             // µ
    {U'\u00B7', U"\u2219", '.', {}},      // ·
    {U'\u00B8', {}, ',', {}},             // ¸
    {U'\u00B9', {}, '1', {}},             // ¹
    {U'\u00BB', {}, '"', {}},             // »
    {U'\u00BC', {}, '?', U"1/4"},         // ¼
    {U'\u00BD', {}, '?', U"1/2"},         // ½
    {U'\u00BE', {}, '?', U"3/4"},         // ¾
    {U'\u00D7', {}, 'x', {}},             // ×
    {U'\u00F7', {}, '/', {}},             // ÷
    {U'\u0192', {}, 'f', {}},             // ƒ
    {U'\u02BC', {}, '\'', {}},            // ʼ
    {U'\u02C6', {}, '^', {}},             // ˆ
    {U'\u02DC', {}, '~', {}},             // ˜
    {U'\u0400', U"\u0415", 'E', {}},      // Ѐ
    {U'\u0402', U"\u0414", 'D', U"\u0414\u0436"}, // Ђ: Дж
    {U'\u0403', U"\u0413", 'G', {}},      // Ѓ
    {U'\u0404', U"\u0415", 'E', {}},      // Є
    {U'\u0405', {}, 'S', {}},             // Ѕ
    {U'\u0406', {}, 'I', {}},             // І
    {U'\u0407', U"\u0406", 'I', {}},      // Ї
    {U'\u0408', {}, 'J', {}},             // Ј
    {U'\u0409', U"\u041B", 'L', {}},      // Љ
    {U'\u040A', U"\u041D", 'N', {}},      // Њ
    {U'\u040B', U"\u0427", 'C', {}},      // Ћ
    {U'\u040C', U"\u041A", 'K', {}},      // Ќ
    {U'\u040D', U"\u0418", 'I', {}},      // Ѝ
    {U'\u040E', U"\u0423", 'U', {}},      // Ў
    {U'\u040F', U"\u0414", 'D', U"\u0414\u0436"}, // Џ: Дж
    {U'\u0450', U"\u0435", 'e', {}},      // ѐ
    {U'\u0452', U"\u0434", 'd', U"\u0434\u0436"}, // ђ: дж
    {U'\u0453', U"\u0433", 'g', {}},      // ѓ
    {U'\u0454', U"\u0435", 'e', {}},      // є
    {U'\u0455', {}, 's', {}},             // ѕ
    {U'\u0456', {}, 'i', {}},             // і
    {U'\u0457', U"\u0456", 'i', {}},      // ї
    {U'\u0458', {}, 'j', {}},             // ј
    {U'\u0459', U"\u043B", 'l', {}},      // љ
    {U'\u045A', U"\u043D", 'n', {}},      // њ
    {U'\u045B', U"\u0447", 'c', {}},      // ћ
    {U'\u045C', U"\u043A", 'k', {}},      // ќ
    {U'\u045D', U"\u0438", 'i', {}},      // ѝ
    {U'\u045E', U"\u0443", 'u', {}},      // ў
    {U'\u045F', U"\u0434", 'd', U"\u0434\u0436"}, // џ: дж
    {U'\u0490', U"\u0413", 'G', {}},      // Ґ
    {U'\u0491', U"\u0433", 'g', {}},      // ґ
    {U'\u2002', U"\u00A0", ' ', {}},      // en space
    {U'\u2003', U"\u00A0", ' ', {}},      // em space
    {U'\u2004', {}, ' ', {}},             // three-per-em space
    {U'\u2005', {}, ' ', {}},             // four-per-em space
    {U'\u2006', {}, ' ', {}},             // six-per-em space
    {U'\u2007', U"\u00A0", ' ', {}},      // figure space
    {U'\u2008', {}, ' ', {}},             // punctuation space
    {U'\u2009', {}, ' ', {}},             // thin space
    {U'\u200A', {}, ' ', {}},             // hair space
    {U'\u200B', {}, '?', {}, true},       // zero width space
    {U'\u200C', {}, '?', {}, true},       // zero width non-joiner
    {U'\u200D', {}, '?', {}, true},       // zero width joiner
    {U'\u200E', {}, '?', {}, true},       // left-to-right mark
    {U'\u200F', {}, '?', {}, true},       // right-to-left mark
    {U'\u2010', {}, '-', {}},             // ‐
    {U'\u2011', {}, '-', {}},             // non-breaking hyphen
    {U'\u2012', {}, '-', {}},             // ‒
    {U'\u2013', {}, '-', {}},             // –
    {U'\u2014', {}, '-', {}},             // —
    {U'\u2015', {}, '-', {}},             // ―
    {U'\u2018', {}, '\'', {}},            // ‘
    {U'\u2019', {}, '\'', {}},            // ’
    {U'\u201A', {}, ',', {}},             // ‚
    {U'\u201B', {}, '\'', {}},            // ‛
    {U'\u201C', {}, '"', {}},             // “
    {U'\u201D', {}, '"', {}},             // ”
    {U'\u201E', {}, '"', {}},             // „
    {U'\u201F', {}, '"', {}},             // ‟
    {U'\u2020', {}, '+', {}},             // †
    {U'\u2021', {}, '+', {}},             // ‡
    {U'\u2022', U"\u2219\u00B7", '*', {}}, // •
    {U'\u2023', U"\u2219\u00B7", '>', {}}, // ‣
    {U'\u2024', {}, '.', {}},             // ․
    {U'\u2026', {}, '.', U"..."},         // …
    {U'\u2027', U"\u00B7", '-', {}},      // ‧
    {U'\u202F', U"\u00A0", ' ', {}},      // narrow no-break space
    {U'\u2030', {}, '%', U"%o"},          // ‰
    {U'\u2032', {}, '\'', {}},            // ′
    {U'\u2033', {}, '"', {}},             // ″
    {U'\u2039', {}, '<', {}},             // ‹
    {U'\u203A', {}, '>', {}},             // ›
    {U'\u2044', {}, '/', {}},             // ⁄
    {U'\u205F', {}, ' ', {}},             // medium mathematical space
    {U'\u2060', {}, '?', {}, true},       // word joiner
    {U'\u20AC', {}, 'E', U"EUR"},         // €
    {U'\u20BD', {}, 'P', U"\u0440\u0443\u0431."}, // ₽: руб.
    {U'\u2116', {}, 'N', U"No."},         // №
    {U'\u2122', {}, '?', U"(TM)"},        // ™
    {U'\u2190', {}, '<', U"<-"},          // ←
    {U'\u2191', {}, '^', {}},             // ↑
    {U'\u2192', {}, '>', U"->"},          // →
    {U'\u2193', {}, 'v', {}},             // ↓
    {U'\u2194', {}, '-', U"<->"},         // ↔
    {U'\u2212', {}, '-', {}},             // −
    {U'\u2215', {}, '/', {}},             // ∕
    {U'\u2217', {}, '*', {}},             // ∗
    {U'\u2219', U"\u00B7", '.', {}},      // ∙
    {U'\u221A', {}, 'V', {}},             // √
    {U'\u2248', {}, '~', {}},             // ≈
    {U'\u2260', {}, '#', U"!="},          // ≠
    {U'\u2264', {}, '<', U"<="},          // ≤
    {U'\u2265', {}, '>', U">="},          // ≥
    {U'\u2320', {}, '|', {}},             // ⌠
    {U'\u2321', {}, '|', {}},             // ⌡
    {U'\u25A0', U"\u2022", '#', {}},      // ■
    {U'\u25AA', U"\u25A0\u2022\u2219", '#', {}}, // ▪
    {U'\u25B2', {}, '^', {}},             // ▲
    {U'\u25BA', {}, '>', {}},             // ►
    {U'\u25BC', {}, 'v', {}},             // ▼
    {U'\u25C4', {}, '<', {}},             // ◄
    {U'\u25CB', {}, 'o', {}},             // ○
    {U'\u25CF', U"\u2022\u2219", '*', {}}, // ●
    {U'\u25E6', {}, 'o', {}},             // ◦
    {U'\u3000', {}, ' ', {}},             // ideographic space
    {U'\u3001', {}, ',', {}},             // ideographic comma
    {U'\u3002', {}, '.', {}},             // ideographic full stop
    {U'\uFEFF', {}, '?', {}, true},       // zero width no-break space (a byte order mark inside a text)
};

// The Latin letters U+00C0 to U+017F without their marks, as the ASCII letters they are
// spelled with (Æ as AE, ß as ss); empty for the two signs among them (× and ÷).
inline constexpr char32_t latinLettersFirst = 0xC0;
inline constexpr std::u32string_view latinLetters[] = {
    /* 00C0 */ U"A", U"A", U"A", U"A", U"A", U"A", U"AE", U"C", U"E", U"E", U"E", U"E", U"I", U"I", U"I", U"I",
    /* 00D0 */ U"D", U"N", U"O", U"O", U"O", U"O", U"O", U"", U"O", U"U", U"U", U"U", U"U", U"Y", U"Th", U"ss",
    /* 00E0 */ U"a", U"a", U"a", U"a", U"a", U"a", U"ae", U"c", U"e", U"e", U"e", U"e", U"i", U"i", U"i", U"i",
    /* 00F0 */ U"d", U"n", U"o", U"o", U"o", U"o", U"o", U"", U"o", U"u", U"u", U"u", U"u", U"y", U"th", U"y",
    /* 0100 */ U"A", U"a", U"A", U"a", U"A", U"a", U"C", U"c", U"C", U"c", U"C", U"c", U"C", U"c", U"D", U"d",
    /* 0110 */ U"D", U"d", U"E", U"e", U"E", U"e", U"E", U"e", U"E", U"e", U"E", U"e", U"G", U"g", U"G", U"g",
    /* 0120 */ U"G", U"g", U"G", U"g", U"H", U"h", U"H", U"h", U"I", U"i", U"I", U"i", U"I", U"i", U"I", U"i",
    /* 0130 */ U"I", U"i", U"IJ", U"ij", U"J", U"j", U"K", U"k", U"k", U"L", U"l", U"L", U"l", U"L", U"l", U"L",
    /* 0140 */ U"l", U"L", U"l", U"N", U"n", U"N", U"n", U"N", U"n", U"'n", U"N", U"n", U"O", U"o", U"O", U"o",
    /* 0150 */ U"O", U"o", U"OE", U"oe", U"R", U"r", U"R", U"r", U"R", U"r", U"S", U"s", U"S", U"s", U"S", U"s",
    /* 0160 */ U"S", U"s", U"T", U"t", U"T", U"t", U"T", U"t", U"U", U"u", U"U", U"u", U"U", U"u", U"U", U"u",
    /* 0170 */ U"U", U"u", U"U", U"u", U"W", U"w", U"Y", U"y", U"Y", U"Z", U"z", U"Z", U"z", U"Z", U"z", U"s",
};

// Box drawing and block elements, U+2500 to U+259F, by their shape: lines to - = |, corners
// and crossings to +, blocks and shades to #.
inline constexpr char32_t boxDrawingFirst = 0x2500;
inline constexpr std::string_view boxDrawing =
    "--||--||--||++++++++++++++++++++" // 2500
    "++++++++++++++++++++++++++++++++" // 2520
    "++++++++++++--||=|++++++++++++++" // 2540
    "+++++++++++++++++/\\X-|-|-|-|-|-|" // 2560
    "################################"; // 2580

constexpr bool lookAlikesAreSorted() noexcept {
    for (std::size_t i = 1; i < std::size(symbolLookAlikes); ++i)
        if (symbolLookAlikes[i - 1].character >= symbolLookAlikes[i].character) return false;
    return true;
}
static_assert(lookAlikesAreSorted(), "lookAlikeOf searches the table by halves");
static_assert(std::size(latinLetters) == 0x180 - latinLettersFirst);
static_assert(boxDrawing.size() == 0x25A0 - boxDrawingFirst);

// The look-alike of `character`; '?' alone where it has none.
constexpr LookAlike lookAlikeOf(char32_t character) noexcept {
    const auto* end = std::end(symbolLookAlikes);
    const auto* found = std::lower_bound(std::begin(symbolLookAlikes), end, character,
                                         [](const LookAlike& l, char32_t c) { return l.character < c; });
    if (found != end && found->character == character) return *found;
    if (character >= latinLettersFirst && character - latinLettersFirst < std::size(latinLetters)) {
        const std::u32string_view letters = latinLetters[character - latinLettersFirst];
        if (!letters.empty())
            return {character, {}, static_cast<char>(letters[0]), letters.size() > 1 ? letters : std::u32string_view{}};
    }
    if (character >= boxDrawingFirst && character - boxDrawingFirst < boxDrawing.size())
        return {character, {}, boxDrawing[character - boxDrawingFirst], {}};
    return {character, {}, '?', {}};
}

} // namespace qts
