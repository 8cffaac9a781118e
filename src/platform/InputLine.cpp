#include "platform/InputLine.h"

#include "codepages/Cp866.h"

#include <cstdint>
#include <optional>

namespace qts {

namespace {

// The code point that starts at `at`, moving `at` past it; nothing for a byte sequence that
// is not UTF-8 (overlong forms, surrogates and values past U+10FFFF included).
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<std::uint8_t>(text[at]);
    int more = 0;
    char32_t c = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) {
        more = 1, c = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2, c = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        more = 3, c = lead & 0x07, least = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() - at <= static_cast<std::size_t>(more)) return std::nullopt;
    for (int i = 1; i <= more; ++i) {
        const auto next = static_cast<std::uint8_t>(text[at + static_cast<std::size_t>(i)]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (next & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    at += static_cast<std::size_t>(more) + 1;
    return c;
}

} // namespace

std::string decodeInputLine(std::string_view line) {
    std::string decoded;
    decoded.reserve(line.size());
    for (std::size_t at = 0; at < line.size();) {
        const std::optional<char32_t> c = nextCodePoint(line, at);
        if (!c) return std::string(line);
        // ASCII stays itself, control characters included: they are editing keys here.
        if (*c < 0x80) {
            decoded += static_cast<char>(*c);
            continue;
        }
        const std::optional<std::uint8_t> byte = unicodeToCp866(*c);
        if (!byte) return std::string(line);
        decoded += static_cast<char>(*byte);
    }
    return decoded;
}

} // namespace qts
