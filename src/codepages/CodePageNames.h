#pragma once

#include "codepages/CodePage.h"

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace qts {

// The code page a user's name means, in any mix of upper and lower case: cp866 (866, ibm866,
// dos), cp1251 (1251, windows-1251, win), koi8-r (koi8r, koi8, koi-8), utf-8 (utf8).
std::optional<CodePage> codePageByName(std::string_view name) noexcept;

// The page's own name as the program prints it: "CP866", "CP1251", "KOI8-R", "UTF-8".
std::string_view codePageName(CodePage page) noexcept;

// Every name codePageByName takes for `page`, the main one (lower case) first.
std::span<const std::string_view> codePageAliases(CodePage page) noexcept;

// The pages in the order a list shows them.
inline constexpr std::array<CodePage, 4> allCodePages{CodePage::Cp866, CodePage::Windows1251,
                                                       CodePage::Koi8R, CodePage::Utf8};

} // namespace qts
