#pragma once

#include "codepages/Detection.h"
#include "codepages/Utf16.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

namespace qts {

// Whether an input may have gone through a chain of wrong readings, by its detection and its
// first bytes `head`. Every chain saves UTF-8 or a single-byte page, so an input detected as
// UTF-16 (by its mark or by its units) never has, whatever its bytes would give back read as
// another page. Nor is UTF-8 that opens with its byte order mark undone: the mark is no text
// a chain gives back, and it would be scored as one.
inline bool mayBeRepaired(const Detection& detection, std::span<const std::uint8_t> head) noexcept {
    if (!detection.page) return true;
    if (isUtf16(*detection.page)) return false;
    constexpr std::array<std::uint8_t, 3> utf8Mark{0xEF, 0xBB, 0xBF};
    return !(*detection.page == CodePage::Utf8 && head.size() >= utf8Mark.size() &&
             std::equal(utf8Mark.begin(), utf8Mark.end(), head.begin()));
}

} // namespace qts
