/*
 * Opens a file, retrying on EINTR, and hands back an owned descriptor or the errno.
 */
#include "posix/OpenFile.h"

#include <fcntl.h>

#include <cerrno>

namespace qts {

Opened openFile(const char* path, int flags, mode_t mode) noexcept {
    int fd;
    do fd = ::open(path, flags, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return {UniqueFd(), errno};
    return {UniqueFd(fd), 0};
}

} // namespace qts
