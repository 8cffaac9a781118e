#pragma once

#include <cstdint>

namespace qts {

// The code pages the program converts between: three single-byte Cyrillic pages and UTF-8,
// each described by its row in CodePages.h.
enum class CodePage : std::uint8_t { Cp866, Windows1251, Koi8R, Utf8 };

} // namespace qts
