#pragma once

#include "posix/UniqueFd.h"

#include <sys/types.h>

namespace qts {

// A descriptor open(2) gave, or the errno that refused it, taken at the refusal.
struct Opened {
    UniqueFd fd;
    int error = 0;

    bool ok() const noexcept { return fd.valid(); }
};

// open(2) through interrupted opens: opening a FIFO or a device may wait, and a signal
// handled meanwhile cuts the wait short.
Opened openFile(const char* path, int flags, mode_t mode = 0) noexcept;

} // namespace qts
