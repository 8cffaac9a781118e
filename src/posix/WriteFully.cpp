#include "posix/WriteFully.h"

#include "posix/AwaitReady.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace qts {

bool writeFully(int fd, const void* data, std::size_t size, WriteCall write) noexcept {
    if (write == nullptr) write = ::write;
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n > 0) {
            p += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            awaitReady(fd, POLLOUT);
        } else {
            // A write of nothing sets no errno: as for a full device, the bytes found no room.
            if (n == 0) errno = ENOSPC;
            return false;
        }
    }
    return true;
}

} // namespace qts
