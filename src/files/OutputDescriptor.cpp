#include "files/OutputDescriptor.h"

#include "files/FileFailure.h"
#include "platform/WriteFully.h"

#include <sys/stat.h>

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

} // namespace qts
