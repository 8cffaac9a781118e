#include "posix/StandardDescriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qts {

void openClosedStandardDescriptors() noexcept {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The other direction than the stream's own: every use of it fails with EBADF.
        const int direction = fd == 0 ? O_WRONLY : O_RDONLY;
        // open() takes the lowest free descriptor: this one, the lower ones being open.
        const int opened = ::open("/dev/null", direction);
        if (opened != fd && opened >= 0) ::close(opened);
    }
}

} // namespace qts
