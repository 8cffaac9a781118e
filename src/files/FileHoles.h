#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace qts {

// The holes of a regular file: stretches no block was ever written to, which read as NUL
// bytes and take no room on the disk. A NUL byte is a NUL byte in every code page, so a
// hole of an input is a hole of its result, and is passed over instead of read.

// Whether the file can hold holes at all: it takes fewer blocks than its length needs.
bool mayHoldHoles(const struct stat& status) noexcept;

// At the offset of `fd`: the length of the hole that starts there, and the offset moved past
// it; 0, the offset unchanged, where data starts there or the file system cannot tell.
std::uint64_t skipHole(int fd) noexcept;

// The bytes of data from the offset of `fd` to the next hole or the end; 0 where the offset
// is in a hole or the file system cannot tell. The offset stays.
std::uint64_t dataAhead(int fd) noexcept;

// Copies all of `from`, from its start, to the end of `to`, its holes as holes (only the data
// is read and written). Throws FileFailure: Read for `from`, Write for `to`.
void copyKeepingHoles(int from, int to);

} // namespace qts
