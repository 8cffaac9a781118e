#pragma once

#include "codepages/CodePage.h"
#include "codepages/CodePageTables.h"

#include <array>
#include <cstdint>

namespace qts {

constexpr bool isSingleByte(CodePage page) noexcept { return page != CodePage::Utf8; }

// The upper half of a single-byte page; UTF-8 has none and gets CP866's, which no caller
// asks for.
constexpr const std::array<char32_t, 128>& upperHalf(CodePage page) noexcept {
    switch (page) {
    case CodePage::Windows1251: return windows1251High;
    case CodePage::Koi8R: return koi8rHigh;
    default: return cp866High;
    }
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

} // namespace qts
