#pragma once

#include "codepages/CodePages.h"

#include <array>
#include <cstdint>

namespace qts {

constexpr bool isSingleByte(CodePage page) noexcept {
    return rowOf(page).form == CodePageForm::SingleByte;
}

// What a page of another form has for an upper half: no character.
inline constexpr std::array<char32_t, 128> noUpperHalf{};

// The upper half of a single-byte page; for a page of another form, noUpperHalf, which no
// caller asks for.
constexpr const std::array<char32_t, 128>& upperHalf(CodePage page) noexcept {
    return isSingleByte(page) ? *rowOf(page).upperHalf : noUpperHalf;
}

// The character of `byte` in the single-byte `page`: ASCII below 80h (control bytes are
// control characters), the table above; noCharacter for a byte the page leaves undefined.
constexpr char32_t characterOf(CodePage page, std::uint8_t byte) noexcept {
    return byte < 0x80 ? char32_t{byte} : upperHalf(page)[byte - 0x80];
}

// The byte of `character` in the single-byte `page`, or -1 when the page lacks it.
constexpr int byteOf(CodePage page, char32_t character) noexcept {
    if (character < 0x80) return static_cast<int>(character);
    if (character == noCharacter) return -1;
    const auto& high = upperHalf(page);
    for (int i = 0; i < 128; ++i)
        if (high[i] == character) return 0x80 + i;
    return -1;
}

// Whether `character` is one of the letters of `page`'s row that the page has.
constexpr bool isLetterOf(CodePage page, char32_t character) noexcept {
    return character != noCharacter && rowOf(page).letters.find(character) != std::u32string_view::npos &&
           byteOf(page, character) >= 0;
}

// A conversion of single bytes: the output byte for each of the 256 input bytes.
using ByteMap = std::array<std::uint8_t, 256>;

// The letters-only conversion between two single-byte pages: each letter of `from` that is a
// letter of `to` and of `alphabet` becomes its byte there, every other byte stays.
constexpr ByteMap lettersOnlyMap(CodePage from, CodePage to, std::u32string_view alphabet = cyrillicLetters) noexcept {
    ByteMap map{};
    for (int b = 0; b < 256; ++b) {
        map[b] = static_cast<std::uint8_t>(b);
        const char32_t c = characterOf(from, static_cast<std::uint8_t>(b));
        if (b >= 0x80 && isLetterOf(from, c) && isLetterOf(to, c) && alphabet.find(c) != std::u32string_view::npos)
            map[b] = static_cast<std::uint8_t>(byteOf(to, c));
    }
    return map;
}

} // namespace qts
