/*
 * Writes bytes in sequence and, at the end of a regular file, turns a run of zeros into added
 * length. The constructor's fstat settles regular_, which allows the lengthening, and kind_, which
 * goes into each failure. Whatever writeZeros cannot lengthen it sends through write in blocks.
 */
#include "files/OutputDescriptor.h"

#include "files/FileFailure.h"
#include "posix/WriteFully.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace qts {

OutputDescriptor::OutputDescriptor(int fd) noexcept : fd_(fd) {
    struct stat status {};
    regular_ = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    kind_ = regular_ ? ChannelKind::DiskFile : ChannelKind::CharacterDevice;
}

void OutputDescriptor::write(std::span<const std::uint8_t> bytes) const {
    if (!writeFully(fd_, bytes.data(), bytes.size()))
        throw fileFailure(errno, FileOperation::Write, kind_);
}

void OutputDescriptor::writeZeros(std::uint64_t count) const {
    if (count == 0) return;
    if (regular_) {
        struct stat status {};
        const int flags = ::fcntl(fd_, F_GETFL);
        const bool appends = flags >= 0 && (flags & O_APPEND) != 0;
        const off_t at = appends ? 0 : ::lseek(fd_, 0, SEEK_CUR);
        // Before the end, old bytes lie under the offset and must be overwritten, so only a
        // position at or past the end qualifies: at 100 of 100, a count of 50 sets the length to
        // 150.
        if (flags >= 0 && at >= 0 && ::fstat(fd_, &status) == 0 && at >= status.st_size) {
            // Appended writes go to the end wherever the offset is: only the length moves.
            const off_t end = (appends ? status.st_size : at) + static_cast<off_t>(count);
            if (::ftruncate(fd_, end) != 0) throw fileFailure(errno, FileOperation::Write, kind_);
            // ftruncate leaves the offset where it was; without this seek the next write would
            // land at the start of the hole.
            if (!appends && ::lseek(fd_, end, SEEK_SET) != end)
                throw fileFailure(errno, FileOperation::Write, kind_);
            return;
        }
    }
    static constexpr std::array<std::uint8_t, 64 * 1024> zeros{};
    while (count > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, zeros.size()));
        write(std::span(zeros).first(n));
        count -= n;
    }
}

} // namespace qts
