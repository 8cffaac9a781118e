#pragma once

#include "codepages/Detection.h"
#include "codepages/Utf16.h"

namespace qts {

// Whether an input may have gone through a chain of wrong readings: every chain saves UTF-8
// or a single-byte page, so an input detected as UTF-16 (by its mark or by its units) never
// has, whatever its bytes would give back read as another page.
constexpr bool mayBeRepaired(const Detection& detection) noexcept {
    return !(detection.page && isUtf16(*detection.page));
}

} // namespace qts
