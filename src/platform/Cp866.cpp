/*
 * Converts between CP866 bytes, Unicode code points and UTF-8 through two tables built at compile
 * time. The first gives a byte's code point by index; the second holds the same pairs sorted by
 * code point, so the way back is a binary search. The second is computed from the first, which
 * must therefore stay defined above it.
 */
#include "platform/Cp866.h"

#include <algorithm>
#include <array>
#include <utility>

namespace qts {

namespace {

constexpr std::array<char32_t, 256> makeGlyphs() {
    std::array<char32_t, 256> g{};
    constexpr std::array<char32_t, 32> controls{
        U' ',     U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
        U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
        U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
        U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};
    for (int i = 0; i < 32; ++i) g[i] = controls[i];
    for (int i = 32; i < 127; ++i) g[i] = static_cast<char32_t>(i);
    g[127] = U'\u2302';
    // The letters run on from U+0410, so 128 gives U+0410 and 175 gives U+043F. The graphics take
    // 176 to 223, which is why the last 16 letters resume at 224 with U+0440.
    for (int i = 0; i < 48; ++i) g[128 + i] = U'\u0410' + i; // А..Я, а..п
    constexpr std::array<char32_t, 48> graphics{
        U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
        U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
        U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
        U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
        U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
        U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580'};
    for (int i = 0; i < 48; ++i) g[176 + i] = graphics[i];
    for (int i = 0; i < 16; ++i) g[224 + i] = U'\u0440' + i; // р..я
    constexpr std::array<char32_t, 16> tail{
        U'\u0401', U'\u0451', U'\u0404', U'\u0454', U'\u0407', U'\u0457', U'\u040E', U'\u045E',
        U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u2116', U'\u00A4', U'\u25A0', U'\u00A0'};
    for (int i = 0; i < 16; ++i) g[240 + i] = tail[i];
    return g;
}

constexpr auto glyphs = makeGlyphs();

// Code points sorted for lookup; 00h is left out so that a blank typed is 20h.
constexpr std::array<std::pair<char32_t, std::uint8_t>, 255> makeInverse() {
    std::array<std::pair<char32_t, std::uint8_t>, 255> inv{};
    for (int i = 1; i < 256; ++i) inv[i - 1] = {glyphs[i], static_cast<std::uint8_t>(i)};
    std::sort(inv.begin(), inv.end());
    return inv;
}

constexpr auto inverse = makeInverse();

} // namespace

char32_t cp866ToUnicode(std::uint8_t byte) noexcept { return glyphs[byte]; }

std::optional<std::uint8_t> unicodeToCp866(char32_t c) noexcept {
    auto it = std::lower_bound(inverse.begin(), inverse.end(), c,
                               [](const auto& entry, char32_t v) { return entry.first < v; });
    // The search stops at the first entry not below c, which may be a greater neighbour: U+0402
    // lands on U+0404 and gives nullopt. So does U+000A, since byte 0Ah is listed under its
    // picture, U+25D9.
    if (it == inverse.end() || it->first != c) return std::nullopt;
    return it->second;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+0410 becomes D0 90: the top five bits go in the lead byte, the low six in the next.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string cp866NameToUtf8(std::string_view cp866) {
    std::string out;
    // Two bytes suit a Cyrillic letter; a box-drawing character takes three, and the string then
    // grows past this.
    out.reserve(cp866.size() * 2);
    for (char ch : cp866) {
        auto b = static_cast<std::uint8_t>(ch);
        // Bytes below 80h are copied unchanged, so 01h stays a control byte here, where
        // cp866ToUnicode gives U+263A.
        if (b < 0x80) out += ch;
        else appendUtf8(out, glyphs[b]);
    }
    return out;
}

} // namespace qts
