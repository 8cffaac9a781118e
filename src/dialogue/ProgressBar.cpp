#include "dialogue/ProgressBar.h"

namespace qts {

std::int64_t ProgressBar::firstPositionOf(int c, std::int64_t sourceSize) noexcept {
    // column(p) >= c  <=>  19p >= (c - 1) * S  <=>  p >= ceil((c - 1) * S / 19)
    const auto need = static_cast<unsigned __int128>(c - 1) * sourceSize;
    auto p = static_cast<std::int64_t>((need + 18) / 19);
    return p < 1 ? 1 : p;
}

} // namespace qts
