#pragma once

#include <cstdint>

namespace qts {

// The direction of conversion, numbered as the function keys F1 to F4 that choose it;
// None until a key has been handled.
enum class ConversionMode : std::uint8_t {
    None = 0,
    DosToWin = 1,  // CP866 to Windows-1251
    WinToDos = 2,  // Windows-1251 to CP866
    DosToKoi8 = 3, // CP866 to KOI8-R
    Koi8ToDos = 4, // KOI8-R to CP866
};

inline constexpr int conversionModeCount = 4;

// The mode of function key `key` (1 to 4); None for any other number.
constexpr ConversionMode conversionModeForKey(int key) noexcept {
    return key >= 1 && key <= conversionModeCount ? static_cast<ConversionMode>(key)
                                                  : ConversionMode::None;
}

} // namespace qts
