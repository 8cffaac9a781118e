#pragma once

#include "codepages/CodePages.h"

#include <optional>
#include <span>
#include <string_view>

namespace qts {

// The code page a user's name means, any of its row's aliases in any mix of upper and lower
// case: cp866 (866, ibm866, dos), cp1251 (1251, windows-1251, win), koi8-r (koi8r, koi8,
// koi-8), koi8-u (koi8u), koi8-ru, iso-8859-5 (iso8859-5, cyrillic), maccyrillic
// (mac-cyrillic, x-mac-cyrillic, mac), cp1125 (ibm1125), cp855 (ibm855), utf-8 (utf8),
// utf-16 (utf16), utf-16le (utf16le), utf-16be (utf16be).
std::optional<CodePage> codePageByName(std::string_view name) noexcept;

// The page's own name as the program prints it, iconv's: "CP866", "CP1251", "KOI8-R",
// "KOI8-U", "KOI8-RU", "ISO-8859-5", "MAC-CYRILLIC", "CP1125", "CP855", "UTF-8", "UTF-16",
// "UTF-16LE", "UTF-16BE".
constexpr std::string_view codePageName(CodePage page) noexcept { return rowOf(page).name; }

// Every name codePageByName takes for `page`, the main one (lower case) first.
constexpr std::span<const std::string_view> codePageAliases(CodePage page) noexcept {
    return rowOf(page).aliases;
}

} // namespace qts
