#pragma once

#include "posix/SmallStackThread.h"

#include <cstddef>
#include <stop_token>
#include <system_error>
#include <utility>

namespace qts {

// Whether a helper of the main flow (the tone player, the key reader) gets a thread of its
// own. It does wherever the system has room for one more; where it has none (a limit on
// memory or on the user's processes), or where a test asks for `none`, the helper's work is
// done on the main flow, at the moments the main flow calls into the helper.
enum class HelperThread { own, none };

// What a helper's own thread needs of stack: it waits, reads a little, and calls a device.
inline constexpr std::size_t helperStackBytes = 256 * 1024;

// `body` on a thread of its own, or an empty thread (not joinable) when `wanted` is `none`
// or the thread cannot start.
template <class Body>
SmallStackThread startHelperThread(HelperThread wanted, Body&& body,
                                   std::size_t stackBytes = helperStackBytes) {
    if (wanted == HelperThread::none) return {};
    try {
        return SmallStackThread(std::forward<Body>(body), stackBytes);
    } catch (const std::system_error&) {
        return {};
    }
}

} // namespace qts
