#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace qts {

// The call that moves bytes to a descriptor, as write(2).
using WriteCall = ssize_t (*)(int fd, const void* data, std::size_t size);

// What became of moving a span of bytes through a descriptor. The cause of a failure is
// kept here as a value, taken from errno at the failed request, so that nothing called
// after it (a wait, a signal dropped, a close) can change it.
struct Transfer {
    std::size_t done = 0;
    int error = 0;       // errno of the request that failed; 0 when none did
    bool broken = false; // the break notice ended a wait for the device

    // The count asked for moved. Less with no error and no break: the end of the input,
    // or a write that moved nothing (no room, and no cause given).
    bool complete(std::size_t asked) const noexcept { return done == asked; }
};

// Reads until `into` is full, the input ends, a request fails or the break comes, through
// interrupted and partial reads. With an `offset` the file is positioned (pread from it,
// the descriptor's own offset untouched); without one the descriptor's position is used,
// and a descriptor that is not ready (left non-blocking) is waited for in poll(), beside
// `breakNotice` (-1: none).
Transfer readAll(int fd, std::span<std::uint8_t> into, std::optional<std::int64_t> offset,
                 int breakNotice = -1) noexcept;

// One read at the descriptor's position, through interrupted reads: what it gave (0 at the
// end) or why it failed. A descriptor that is not ready fails with EAGAIN.
Transfer readSome(int fd, std::span<std::uint8_t> into) noexcept;

// Writes all of `from` in the same way (pwrite at an `offset`, else write and the wait).
// Async-signal-safe: only write and poll are called.
Transfer writeAll(int fd, std::span<const std::uint8_t> from, std::optional<std::int64_t> offset,
                  int breakNotice = -1) noexcept;

// The same at the descriptor's position through `write`, a call that answers as write(2)
// does: writeAll's own is ::write; a test gives one that answers as a device would.
Transfer writeAllThrough(WriteCall write, int fd, std::span<const std::uint8_t> from,
                         int breakNotice = -1) noexcept;

} // namespace qts
