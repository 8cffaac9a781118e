#pragma once

#include "codepages/CodePage.h"
#include "codepages/CodePageTables.h"

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace qts {

// How a page writes its characters. UTF-16 reads the byte order mark a stream starts with
// (little-endian without one) and writes a little-endian one, as iconv does; UTF-16LE and
// UTF-16BE have their order fixed, and U+FEFF is a character there.
enum class CodePageForm : std::uint8_t { SingleByte, Utf8, Utf16, Utf16Le, Utf16Be };

// One code page as the whole program knows it: names, characters, letters. Every map,
// kernel table, name lookup and detection model is derived from these rows.
struct CodePageRow {
    CodePage page;
    std::string_view name;                     // as the program prints it, iconv's spelling
    std::span<const std::string_view> aliases; // every name a user may give, the main one first
    CodePageForm form;
    // Single-byte pages: the characters of bytes 80h-FFh (bytes 00h-7Fh are ASCII), and the
    // letters, which a letters-only conversion exchanges where both pages have them (a letter
    // the page's table lacks is not one of its letters).
    const std::array<char32_t, 128>* upperHalf = nullptr;
    std::u32string_view letters = {};
};

// The letters of the Russian alphabet, capitals first.
inline constexpr std::u32string_view russianLetters =
    U"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя";

// The letters of the Cyrillic alphabets of Russian, Ukrainian, Belarusian, Bulgarian, Serbian
// and Macedonian: the Russian ones, then Ґ Є І Ї Ў, then Ђ Ѓ Ѕ Ј Љ Њ Ћ Ќ Џ, capitals first.
inline constexpr std::u32string_view cyrillicLetters =
    U"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя"
    U"ҐЄІЇЎґєіїў"
    U"ЂЃЅЈЉЊЋЌЏђѓѕјљњћќџ";

inline constexpr std::string_view cp866Aliases[] = {"cp866", "866", "ibm866", "dos"};
inline constexpr std::string_view windows1251Aliases[] = {"cp1251", "1251", "windows-1251", "win"};
inline constexpr std::string_view koi8rAliases[] = {"koi8-r", "koi8r", "koi8", "koi-8"};
inline constexpr std::string_view koi8uAliases[] = {"koi8-u", "koi8u"};
inline constexpr std::string_view koi8ruAliases[] = {"koi8-ru"};
inline constexpr std::string_view iso88595Aliases[] = {"iso-8859-5", "iso8859-5", "cyrillic"};
inline constexpr std::string_view macCyrillicAliases[] = {"maccyrillic", "mac-cyrillic", "x-mac-cyrillic", "mac"};
inline constexpr std::string_view cp1125Aliases[] = {"cp1125", "ibm1125"};
inline constexpr std::string_view cp855Aliases[] = {"cp855", "ibm855"};
inline constexpr std::string_view utf8Aliases[] = {"utf-8", "utf8"};
inline constexpr std::string_view utf16Aliases[] = {"utf-16", "utf16"};
inline constexpr std::string_view utf16LeAliases[] = {"utf-16le", "utf16le"};
inline constexpr std::string_view utf16BeAliases[] = {"utf-16be", "utf16be"};

// In the order of CodePage, which is the order a list shows them.
inline constexpr std::array<CodePageRow, 13> codePageRows{{
    {CodePage::Cp866, "CP866", cp866Aliases, CodePageForm::SingleByte, &cp866High, cyrillicLetters},
    {CodePage::Windows1251, "CP1251", windows1251Aliases, CodePageForm::SingleByte, &windows1251High,
     cyrillicLetters},
    {CodePage::Koi8R, "KOI8-R", koi8rAliases, CodePageForm::SingleByte, &koi8rHigh, cyrillicLetters},
    {CodePage::Koi8U, "KOI8-U", koi8uAliases, CodePageForm::SingleByte, &koi8uHigh, cyrillicLetters},
    {CodePage::Koi8Ru, "KOI8-RU", koi8ruAliases, CodePageForm::SingleByte, &koi8ruHigh, cyrillicLetters},
    {CodePage::Iso88595, "ISO-8859-5", iso88595Aliases, CodePageForm::SingleByte, &iso88595High,
     cyrillicLetters},
    {CodePage::MacCyrillic, "MAC-CYRILLIC", macCyrillicAliases, CodePageForm::SingleByte, &macCyrillicHigh,
     cyrillicLetters},
    {CodePage::Cp1125, "CP1125", cp1125Aliases, CodePageForm::SingleByte, &cp1125High, cyrillicLetters},
    {CodePage::Cp855, "CP855", cp855Aliases, CodePageForm::SingleByte, &cp855High, cyrillicLetters},
    {CodePage::Utf8, "UTF-8", utf8Aliases, CodePageForm::Utf8},
    {CodePage::Utf16, "UTF-16", utf16Aliases, CodePageForm::Utf16},
    {CodePage::Utf16Le, "UTF-16LE", utf16LeAliases, CodePageForm::Utf16Le},
    {CodePage::Utf16Be, "UTF-16BE", utf16BeAliases, CodePageForm::Utf16Be},
}};

inline constexpr std::size_t codePageCount = codePageRows.size();

constexpr bool rowsInPageOrder() noexcept {
    for (std::size_t i = 0; i < codePageCount; ++i)
        if (static_cast<std::size_t>(codePageRows[i].page) != i) return false;
    return true;
}
static_assert(rowsInPageOrder(), "a row per code page, in the order of CodePage");

constexpr const CodePageRow& rowOf(CodePage page) noexcept {
    return codePageRows[static_cast<std::size_t>(page)];
}

// The pages in the order a list shows them.
inline constexpr std::array<CodePage, codePageCount> allCodePages = [] {
    std::array<CodePage, codePageCount> pages{};
    for (std::size_t i = 0; i < codePageCount; ++i) pages[i] = codePageRows[i].page;
    return pages;
}();

} // namespace qts
