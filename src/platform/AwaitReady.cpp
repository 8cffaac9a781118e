/*
 * Blocks in poll without a timeout; an error other than EINTR also ends the wait.
 */
#include "platform/AwaitReady.h"

#include <poll.h>

#include <cerrno>

namespace qts {

void awaitReady(int fd, short events) noexcept {
    pollfd ready{fd, events, 0};
    while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
    }
}

} // namespace qts
