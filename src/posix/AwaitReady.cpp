/*
 * Blocks in poll() without a timeout until a descriptor or a break notice reports something.
 */
#include "posix/AwaitReady.h"

#include <poll.h>

#include <cerrno>

namespace qts {

bool awaitReadyOrBreak(int fd, short events, int breakNotice) noexcept {
    for (;;) {
        // poll() skips a negative descriptor, so a notice of -1 never ends the wait.
        pollfd fds[2] = {{fd, events, 0}, {breakNotice, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return true;
        }
        // Looked at first, so the break wins when both are ready at once.
        if (fds[1].revents != 0) return false;
        if (fds[0].revents != 0) return true;
    }
}

void awaitReady(int fd, short events) noexcept {
    (void)awaitReadyOrBreak(fd, events, -1);
}

} // namespace qts
