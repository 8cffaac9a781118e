#pragma once

#include "codepages/Detection.h"
#include "codepages/Utf16.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qts {

// The UTF-8 byte order mark: a program that saved damaged text as UTF-8 (Notepad) may have
// put it before the text. It is no text a chain gives back; the repair passes it over.
inline constexpr std::array<std::uint8_t, 3> utf8Mark{0xEF, 0xBB, 0xBF};

// Whether an input may have gone through a chain of wrong readings, by its detection. Every
// chain saves UTF-8 or a single-byte page, so an input detected as UTF-16 (by its mark or by
// its units) never has, whatever its bytes would give back read as another page.
inline bool mayBeRepaired(const Detection& detection) noexcept {
    return !detection.page || !isUtf16(*detection.page);
}

// The bytes of the UTF-8 byte order mark an input detected as UTF-8 opens with, by its first
// bytes `head`: the evidence after them is weighed, and the text after them repaired.
inline std::size_t utf8MarkBefore(const Detection& detection, std::span<const std::uint8_t> head) noexcept {
    const bool marked = detection.page == CodePage::Utf8 && head.size() >= utf8Mark.size() &&
                        std::equal(utf8Mark.begin(), utf8Mark.end(), head.begin());
    return marked ? utf8Mark.size() : 0;
}

} // namespace qts
