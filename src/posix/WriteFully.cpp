#include "posix/WriteFully.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace qts {

bool writeFully(int fd, const void* data, std::size_t size) noexcept {
    return writeFullyThrough(::write, fd, data, size);
}

bool writeFullyThrough(WriteCall write, int fd, const void* data, std::size_t size) noexcept {
    const std::span bytes(static_cast<const std::uint8_t*>(data), size);
    const Transfer t = writeAllThrough(write, fd, bytes);
    if (t.complete(size)) return true;
    // A write of nothing sets no errno: as for a full device, the bytes found no room.
    errno = t.error != 0 ? t.error : ENOSPC;
    return false;
}

} // namespace qts
