/*
 * Converts a line all or nothing: the first sequence that fails discards what was decoded so far
 * and returns the raw line.
 */
#include "platform/InputLine.h"

#include "codepages/Cp866.h"
#include "codepages/Utf8.h"

#include <cstdint>
#include <optional>

namespace qts {

std::string decodeInputLine(std::string_view line) {
    std::string decoded;
    // Each character yields one byte from at least one, so the result never outgrows this.
    decoded.reserve(line.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
    for (std::size_t at = 0; at < line.size();) {
        const Utf8Sequence s = readUtf8(bytes + at, line.size() - at);
        // A character cut off by the line's end is Incomplete, so it fails here too.
        if (s.status != Utf8Sequence::Status::Character) return std::string(line);
        at += s.length;
        // ASCII stays itself, control characters included: they are editing keys here.
        if (s.character < 0x80) {
            decoded += static_cast<char>(s.character);
            continue;
        }
        // For example, D0 90 (U+0410) becomes the single byte 80h.
        const std::optional<std::uint8_t> byte = unicodeToCp866(s.character);
        if (!byte) return std::string(line);
        decoded += static_cast<char>(*byte);
    }
    return decoded;
}

} // namespace qts
