#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qts {

// The glyph of every CP866 byte as the PC screen shows it: the control bytes as their PC
// symbols (so no byte shown can act as a control code on a terminal), 00h as a blank.
char32_t cp866ToUnicode(std::uint8_t byte) noexcept;

// The CP866 byte whose glyph is `c`, if CP866 has one.
std::optional<std::uint8_t> unicodeToCp866(char32_t c) noexcept;

// A CP866 byte string as UTF-8, byte by byte through the glyph table, except that the
// bytes below 80h stay as they are: for file names on disk.
std::string cp866NameToUtf8(std::string_view cp866);

} // namespace qts
