#pragma once

#include <cstddef>

namespace qts {

// Writes all `size` bytes to `fd`, through interrupted and partial writes, waiting on a
// descriptor someone left non-blocking. False when the descriptor refuses them.
bool writeFully(int fd, const void* data, std::size_t size) noexcept;

} // namespace qts
