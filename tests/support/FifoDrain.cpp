/*
 * Collects a FIFO's bytes by alternating non-blocking reads with short polls.
 */
#include "support/FifoDrain.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>

namespace qts::test {

std::string drain(int fd, std::size_t exactly, std::chrono::milliseconds patience) {
    std::string got;
    char buffer[64 * 1024];
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        // With 100 bytes wanted and 60 held, at most 40 are asked for, so later bytes stay in the
        // FIFO.
        const std::size_t room = exactly == 0 ? sizeof buffer
                                              : std::min(sizeof buffer, exactly - got.size());
        const ssize_t n = ::read(fd, buffer, room);
        if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
        if (n == 0 || (exactly != 0 && got.size() == exactly) ||
            std::chrono::steady_clock::now() >= deadline)
            return got;
        if (n < 0) {
            // Sleeps 50 ms at most, so the deadline is checked again even when nothing arrives.
            pollfd ready{fd, POLLIN, 0};
            ::poll(&ready, 1, 50);
        }
    }
}

} // namespace qts::test
