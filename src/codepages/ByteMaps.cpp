#include "codepages/ByteMaps.h"

#include <algorithm>

namespace qts {

namespace {

constexpr std::array<ByteMap, conversionModeCount + 1> maps{
    deriveByteMap(ConversionMode::None),      deriveByteMap(ConversionMode::DosToWin),
    deriveByteMap(ConversionMode::WinToDos),  deriveByteMap(ConversionMode::DosToKoi8),
    deriveByteMap(ConversionMode::Koi8ToDos),
};

// A code page that gave two letters one code would make a map lose a letter.
constexpr bool codesAreDistinct(CodePage page) {
    std::array<bool, 256> seen{};
    for (const CyrillicLetter& l : cyrillicLetters) {
        if (seen[l.codeIn(page)]) return false;
        seen[l.codeIn(page)] = true;
    }
    return true;
}
static_assert(codesAreDistinct(CodePage::Cp866));
static_assert(codesAreDistinct(CodePage::Windows1251));
static_assert(codesAreDistinct(CodePage::Koi8R));

// Every letter lives in the upper half: the lower half passes unchanged in every mode,
// which the block translator relies on.
static_assert(std::all_of(cyrillicLetters.begin(), cyrillicLetters.end(), [](const auto& l) {
    return l.cp866 >= 0x80 && l.windows1251 >= 0x80 && l.koi8r >= 0x80;
}));

} // namespace

const ByteMap& byteMap(ConversionMode mode) noexcept {
    const auto index = static_cast<std::size_t>(mode);
    return index < maps.size() ? maps[index] : maps[0];
}

std::uint8_t translateByte(ConversionMode mode, std::uint8_t byte) noexcept {
    return byteMap(mode)[byte];
}

} // namespace qts
