#pragma once

#include "codepages/ConversionMode.h"
#include "codepages/CyrillicLetters.h"

#include <array>
#include <cstdint>

namespace qts {

// A whole conversion: the output byte for each of the 256 input bytes.
using ByteMap = std::array<std::uint8_t, 256>;

constexpr CodePage sourceCodePage(ConversionMode mode) noexcept {
    switch (mode) {
    case ConversionMode::WinToDos: return CodePage::Windows1251;
    case ConversionMode::Koi8ToDos: return CodePage::Koi8R;
    default: return CodePage::Cp866;
    }
}

constexpr CodePage targetCodePage(ConversionMode mode) noexcept {
    switch (mode) {
    case ConversionMode::DosToWin: return CodePage::Windows1251;
    case ConversionMode::DosToKoi8: return CodePage::Koi8R;
    default: return CodePage::Cp866;
    }
}

// The map of `mode`, derived from the letter table: each letter's source code becomes its
// target code, every other byte stays. None maps every byte to itself.
constexpr ByteMap deriveByteMap(ConversionMode mode) noexcept {
    ByteMap map{};
    for (int b = 0; b < 256; ++b) map[b] = static_cast<std::uint8_t>(b);
    if (mode == ConversionMode::None) return map;
    for (const CyrillicLetter& l : cyrillicLetters)
        map[l.codeIn(sourceCodePage(mode))] = l.codeIn(targetCodePage(mode));
    return map;
}

// The map of a mode, held once for the whole program.
const ByteMap& byteMap(ConversionMode mode) noexcept;

// The byte that `byte` becomes in `mode`; None returns it unchanged.
std::uint8_t translateByte(ConversionMode mode, std::uint8_t byte) noexcept;

} // namespace qts
