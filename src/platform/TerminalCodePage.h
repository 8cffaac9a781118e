#pragma once

#include "codepages/CodePage.h"

#include <string_view>

namespace qts {

// The code page of a character set as nl_langinfo(CODESET) names it: KOI8-R, CP1251 and
// IBM866 (CP866) are the single-byte pages a Russian terminal may use; anything else, UTF-8
// and the C locale's ASCII among them, is taken as UTF-8, which every modern terminal speaks.
CodePage codePageOfCodeset(std::string_view codeset) noexcept;

// The code page of the terminal, from the user's locale (LC_ALL, LC_CTYPE, LANG), without
// changing the program's own locale.
CodePage terminalCodePage() noexcept;

} // namespace qts
