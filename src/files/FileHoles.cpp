/*
 * Finds the data and the holes of a file by seeking, and copies a file with its holes kept.
 * skipHole and dataAhead both work from the descriptor's own offset, so copyKeepingHoles calls
 * them in turn: pass the hole, measure the data, read no further than its end. Where both give 0,
 * it reads whole buffers until a read gives nothing.
 */
#include "files/FileHoles.h"

#include "files/FileFailure.h"
#include "files/OutputDescriptor.h"
#include "posix/Transfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <span>
#include <vector>

namespace qts {

bool mayHoldHoles(const struct stat& status) noexcept {
    // st_blocks counts units of 512 bytes: 8 blocks hold 4096 bytes, fewer than a length of
    // 1048576 needs.
    return S_ISREG(status.st_mode) && status.st_blocks * 512 < status.st_size;
}

std::uint64_t skipHole(int fd) noexcept {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0) return 0;
    off_t data = ::lseek(fd, at, SEEK_DATA);
    if (data < 0) {
        // ENXIO: nothing but a hole up to the end.
        struct stat status {};
        if (errno != ENXIO || ::fstat(fd, &status) != 0 || status.st_size <= at) {
            ::lseek(fd, at, SEEK_SET);
            return 0;
        }
        data = status.st_size;
    }
    if (::lseek(fd, data, SEEK_SET) != data) {
        ::lseek(fd, at, SEEK_SET);
        return 0;
    }
    return static_cast<std::uint64_t>(data - at);
}

std::uint64_t dataAhead(int fd) noexcept {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0) return 0;
    const off_t hole = ::lseek(fd, at, SEEK_HOLE);
    ::lseek(fd, at, SEEK_SET);
    return hole > at ? static_cast<std::uint64_t>(hole - at) : 0;
}

void copyKeepingHoles(int from, int to) {
    if (::lseek(from, 0, SEEK_SET) != 0) throw fileFailure(errno, FileOperation::Read);
    const OutputDescriptor output(to);
    std::vector<std::uint8_t> buffer(1 << 20);
    for (;;) {
        output.writeZeros(skipHole(from));
        const std::uint64_t ahead = dataAhead(from);
        // An `ahead` of 0 must not become a read of 0 bytes, which would look like the end and
        // stop the copy.
        const std::size_t want =
            ahead > 0 && ahead < buffer.size() ? static_cast<std::size_t>(ahead) : buffer.size();
        const Transfer got = readSome(from, std::span(buffer).first(want));
        if (got.error != 0) throw fileFailure(got.error, FileOperation::Read);
        if (got.done == 0) return;
        output.write(std::span(buffer).first(got.done));
    }
}

} // namespace qts
