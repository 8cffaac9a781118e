#pragma once

#include <cstdint>

namespace qts {

// The code pages the program converts between: single-byte Cyrillic pages, UTF-8 and the
// three forms of UTF-16, each described by its row in CodePages.h.
enum class CodePage : std::uint8_t {
    Cp866, Windows1251, Koi8R, Koi8U, Koi8Ru, Iso88595, MacCyrillic, Cp1125, Cp855, Utf8,
    Utf16, Utf16Le, Utf16Be,
};

} // namespace qts
