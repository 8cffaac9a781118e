#pragma once

#include <sys/types.h>

#include <cstddef>

namespace qts {

// The call that moves bytes to a descriptor, as write(2).
using WriteCall = ssize_t (*)(int fd, const void* data, std::size_t size);

// Writes all `size` bytes to `fd`, through interrupted and partial writes, waiting on a
// descriptor someone left non-blocking. False when the descriptor refuses them, with errno
// saying why: the write's own cause, or ENOSPC for a write that moved nothing and gave none.
bool writeFully(int fd, const void* data, std::size_t size, WriteCall write = nullptr) noexcept;

} // namespace qts
