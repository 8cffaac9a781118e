#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The program's one UTF-8 codec. Its functions are static: each file that uses them gets its
// own copy, so the one in a file compiled for AVX2 (*Avx2.cpp) can never be the one that code
// meant for every CPU calls.

namespace qts {

// One UTF-8 sequence read from the start of some bytes.
struct Utf8Sequence {
    enum class Status : std::uint8_t { Character, Incomplete, Invalid };
    Status status;
    std::uint8_t length; // of the character; 0 unless status is Character
    char32_t character;
};

// Reads the sequence at `p` (`available` >= 1 bytes) as the Unicode standard defines UTF-8:
// overlong forms, surrogates, code points above U+10FFFF and stray continuation bytes are
// Invalid; a sequence valid so far that the bytes cut short is Incomplete.
static constexpr Utf8Sequence readUtf8(const std::uint8_t* p, std::size_t available) noexcept {
    using S = Utf8Sequence::Status;
    const std::uint8_t lead = p[0];
    if (lead < 0x80) return {S::Character, 1, lead};
    int length;
    char32_t c;
    std::uint8_t low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, c = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, c = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {S::Invalid, 0, 0};
    }
    for (int i = 1; i < length; ++i) {
        if (static_cast<std::size_t>(i) >= available) return {S::Incomplete, 0, 0};
        const std::uint8_t b = p[i];
        if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return {S::Invalid, 0, 0};
        c = (c << 6) | (b & 0x3F);
    }
    return {S::Character, static_cast<std::uint8_t>(length), c};
}

// Writes `c` (a Unicode scalar value) as UTF-8 at `out`, which has room for 4 bytes; returns
// its length.
static constexpr std::size_t writeUtf8(char32_t c, std::uint8_t* out) noexcept {
    if (c < 0x80) {
        out[0] = static_cast<std::uint8_t>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<std::uint8_t>(0xC0 | (c >> 6));
        out[1] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<std::uint8_t>(0xE0 | (c >> 12));
        out[1] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<std::uint8_t>(0xF0 | (c >> 18));
    out[1] = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    return 4;
}

static constexpr std::size_t utf8Length(char32_t c) noexcept {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Appends the UTF-8 form of `c`.
static inline void appendUtf8(std::string& out, char32_t c) {
    std::uint8_t bytes[4];
    out.append(reinterpret_cast<const char*>(bytes), writeUtf8(c, bytes));
}

} // namespace qts
