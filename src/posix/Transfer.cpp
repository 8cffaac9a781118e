/*
 * Moves whole spans through a descriptor by repeating a read or write until the count is reached
 * or something ends it. transfer() holds the shared loop; the callers give it a lambda that issues
 * the request for the bytes left. readSome stands apart and returns after the first read that is
 * not interrupted.
 */
#include "posix/Transfer.h"

#include "posix/AwaitReady.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace qts {

namespace {

// The requests of one transfer: `request(done)` asks for the rest from `done` bytes in and
// returns the count it moved, or -1 with errno.
template <class Request>
Transfer transfer(int fd, std::size_t count, bool positioned, short readiness, int breakNotice,
                  Request request) noexcept {
    Transfer t;
    while (t.done < count) {
        const ssize_t moved = request(t.done);
        if (moved > 0) {
            // A partial count only moves the starting point: with 100 bytes asked and 60 moved,
            // the next call is request(60), for the remaining 40.
            t.done += static_cast<std::size_t>(moved);
            continue;
        }
        // Zero is the end of the input for a read; stopping also keeps a write that moves nothing
        // from looping forever.
        if (moved == 0) break;
        if (errno == EINTR) continue;
        // Only a transfer at the descriptor's own position waits; a positioned one reports EAGAIN
        // as its error.
        if (errno == EAGAIN && !positioned) {
            if (awaitReadyOrBreak(fd, readiness, breakNotice)) continue;
            t.broken = true;
            break;
        }
        t.error = errno;
        break;
    }
    return t;
}

} // namespace

Transfer readAll(int fd, std::span<std::uint8_t> into, std::optional<std::int64_t> offset,
                 int breakNotice) noexcept {
    return transfer(fd, into.size(), offset.has_value(), POLLIN, breakNotice,
                    [&](std::size_t done) {
                        std::uint8_t* at = into.data() + done;
                        const std::size_t left = into.size() - done;
                        // The file position follows the progress: offset 1000 with 60 bytes done
                        // reads at 1060.
                        return offset ? ::pread(fd, at, left,
                                                static_cast<off_t>(*offset + static_cast<std::int64_t>(done)))
                                      : ::read(fd, at, left);
                    });
}

Transfer readSome(int fd, std::span<std::uint8_t> into) noexcept {
    for (;;) {
        const ssize_t got = ::read(fd, into.data(), into.size());
        if (got >= 0) return {static_cast<std::size_t>(got), 0, false};
        if (errno != EINTR) return {0, errno, false};
    }
}

Transfer writeAll(int fd, std::span<const std::uint8_t> from, std::optional<std::int64_t> offset,
                  int breakNotice) noexcept {
    if (!offset) return writeAllThrough(::write, fd, from, breakNotice);
    return transfer(fd, from.size(), true, POLLOUT, breakNotice, [&](std::size_t done) {
        return ::pwrite(fd, from.data() + done, from.size() - done,
                        static_cast<off_t>(*offset + static_cast<std::int64_t>(done)));
    });
}

Transfer writeAllThrough(WriteCall write, int fd, std::span<const std::uint8_t> from,
                         int breakNotice) noexcept {
    return transfer(fd, from.size(), false, POLLOUT, breakNotice,
                    [&](std::size_t done) { return write(fd, from.data() + done, from.size() - done); });
}

} // namespace qts
