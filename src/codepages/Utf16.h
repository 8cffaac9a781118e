#pragma once

#include "codepages/CodePages.h"

#include <cstddef>
#include <cstdint>

// The program's one UTF-16 codec. Like the UTF-8 one its functions are static, each file that
// uses them gets its own copy.

namespace qts {

enum class ByteOrder : std::uint8_t { Little, Big };

// Whether `page` is one of the forms of UTF-16.
constexpr bool isUtf16(CodePage page) noexcept {
    const CodePageForm form = rowOf(page).form;
    return form == CodePageForm::Utf16 || form == CodePageForm::Utf16Le || form == CodePageForm::Utf16Be;
}

// The order a UTF-16 page writes, and the one it reads without a byte order mark.
constexpr ByteOrder byteOrderOf(CodePage page) noexcept {
    return rowOf(page).form == CodePageForm::Utf16Be ? ByteOrder::Big : ByteOrder::Little;
}

// Whether `page` is the UTF-16 that reads a byte order mark and writes one.
constexpr bool marksByteOrder(CodePage page) noexcept { return rowOf(page).form == CodePageForm::Utf16; }

// The byte order mark the first two bytes `p` are, if they are one.
static constexpr bool isByteOrderMark(const std::uint8_t* p, ByteOrder order) noexcept {
    return order == ByteOrder::Little ? p[0] == 0xFF && p[1] == 0xFE : p[0] == 0xFE && p[1] == 0xFF;
}

template <ByteOrder order>
static constexpr char16_t readUnit(const std::uint8_t* p) noexcept {
    return order == ByteOrder::Little ? static_cast<char16_t>(p[0] | p[1] << 8)
                                      : static_cast<char16_t>(p[0] << 8 | p[1]);
}

template <ByteOrder order>
static constexpr void writeUnit(char16_t unit, std::uint8_t* out) noexcept {
    out[order == ByteOrder::Little ? 0 : 1] = static_cast<std::uint8_t>(unit & 0xFF);
    out[order == ByteOrder::Little ? 1 : 0] = static_cast<std::uint8_t>(unit >> 8);
}

constexpr bool isHighSurrogate(char32_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool isLowSurrogate(char32_t unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

// One UTF-16 character read from the start of some bytes.
struct Utf16Sequence {
    enum class Status : std::uint8_t { Character, Incomplete, Invalid };
    Status status;
    std::uint8_t length; // bytes of the character; 0 unless status is Character
    char32_t character;
};

// Reads the character at `p` (`available` >= 1 bytes): a unit, or a high surrogate and the
// low one after it. A lone surrogate is Invalid; a unit, or a pair, that the bytes cut short
// is Incomplete.
template <ByteOrder order>
static constexpr Utf16Sequence readUtf16(const std::uint8_t* p, std::size_t available) noexcept {
    using S = Utf16Sequence::Status;
    if (available < 2) return {S::Incomplete, 0, 0};
    const char16_t unit = readUnit<order>(p);
    if (unit < 0xD800 || unit > 0xDFFF) return {S::Character, 2, unit};
    if (isLowSurrogate(unit)) return {S::Invalid, 0, 0};
    if (available < 4) return {S::Incomplete, 0, 0};
    const char16_t low = readUnit<order>(p + 2);
    if (!isLowSurrogate(low)) return {S::Invalid, 0, 0};
    return {S::Character, 4, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (low - 0xDC00)};
}

// Writes `c` (a Unicode scalar value) at `out`, which has room for 4 bytes; returns its length.
template <ByteOrder order>
static constexpr std::size_t writeUtf16(char32_t c, std::uint8_t* out) noexcept {
    if (c < 0x10000) {
        writeUnit<order>(static_cast<char16_t>(c), out);
        return 2;
    }
    writeUnit<order>(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)), out);
    writeUnit<order>(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)), out + 2);
    return 4;
}

} // namespace qts
