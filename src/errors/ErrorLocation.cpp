#include "errors/ErrorLocation.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace qts {

namespace {

// FNV-1a over the file's base name (so the location does not depend on where the tree
// was built), folded to 16 bits.
std::uint16_t fileHash(std::string_view path) {
    if (auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
    std::uint32_t h = 2166136261u;
    for (char c : path) {
        h ^= static_cast<std::uint8_t>(c);
        h *= 16777619u;
    }
    return static_cast<std::uint16_t>((h >> 16) ^ (h & 0xFFFFu));
}

} // namespace

std::string errorLocation(const std::source_location& where) {
    char text[10];
    std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>(fileHash(where.file_name())),
                  static_cast<unsigned>(where.line() & 0xFFFFu));
    return text;
}

} // namespace qts
