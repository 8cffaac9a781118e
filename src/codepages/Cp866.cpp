#include "codepages/Cp866.h"

#include "codepages/CodePageTables.h"
#include "codepages/Utf8.h"

#include <algorithm>
#include <array>
#include <utility>

namespace qts {

namespace {

// 00h-7Fh are the PC screen's: ASCII, with symbols for the control bytes and for 7Fh.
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
    // 80h-FFh: the letters and the graphics as the code page's table has them.
    for (int i = 0; i < 128; ++i) g[128 + i] = cp866High[i];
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
    if (it == inverse.end() || it->first != c) return std::nullopt;
    return it->second;
}

std::string cp866NameToUtf8(std::string_view cp866) {
    std::string out;
    out.reserve(cp866.size() * 2);
    for (char ch : cp866) {
        auto b = static_cast<std::uint8_t>(ch);
        if (b < 0x80) out += ch;
        else appendUtf8(out, glyphs[b]);
    }
    return out;
}

} // namespace qts
