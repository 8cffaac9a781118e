/*
 * Pushes bytes into a terminal's input queue one ioctl at a time, since TIOCSTI takes a single
 * character.
 */
#include "platform/TypedAhead.h"

#include <sys/ioctl.h>

#include <cerrno>

namespace qts {

bool giveBackTypedAhead(int fd, std::span<const std::uint8_t> bytes) noexcept {
    for (const std::uint8_t byte : bytes) {
        char c = static_cast<char>(byte);
        while (::ioctl(fd, TIOCSTI, &c) != 0) {
            // The bytes before the refused one stay queued.
            if (errno != EINTR) return false;
        }
    }
    return true;
}

} // namespace qts
