#pragma once

#include "posix/Transfer.h"

#include <cstddef>

namespace qts {

// Writes all `size` bytes to `fd` at its position (writeAll without a break), for callers
// that report in errno's form: false when the descriptor refuses them, with errno saying
// why: the write's own cause, or ENOSPC for a write that moved nothing and gave none.
// Async-signal-safe.
bool writeFully(int fd, const void* data, std::size_t size) noexcept;

// The same through `write`, a call that answers as write(2) does (writeAllThrough).
bool writeFullyThrough(WriteCall write, int fd, const void* data, std::size_t size) noexcept;

} // namespace qts
