#include "files/InputFile.h"

#include "files/FileFailure.h"
#include "files/MissingFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qts {

InputFile::InputFile(UniqueFd owned, int fd) : owned_(std::move(owned)), fd_(fd) {
    if (::fstat(fd_, &status_) != 0) throw fileFailure(errno, FileOperation::Open);
    if (S_ISDIR(status_.st_mode)) throw fileFailure(EISDIR, FileOperation::Open);
    if (regular()) start_ = ::lseek(fd_, 0, SEEK_CUR);
}

InputFile InputFile::open(const std::string& name) {
    int fd;
    do fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) throw FileFailure{missingFileNumber(name), error, FileOperation::Open};
        throw fileFailure(error, FileOperation::Open);
    }
    return InputFile(UniqueFd(fd), fd);
}

InputFile InputFile::fromDescriptor(UniqueFd fd) {
    const int raw = fd.get();
    ::lseek(raw, 0, SEEK_SET); // read from the start, whatever was written
    return InputFile(std::move(fd), raw);
}

InputFile InputFile::standardInput() {
    return InputFile(UniqueFd(), STDIN_FILENO);
}

std::optional<std::uint64_t> InputFile::size() const noexcept {
    if (!regular() || start_ < 0 || status_.st_size < start_) return std::nullopt;
    return static_cast<std::uint64_t>(status_.st_size - start_);
}

std::size_t InputFile::read(std::span<std::uint8_t> buffer) {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        throw fileFailure(errno, FileOperation::Read, kind());
    }
}

std::size_t InputFile::readFull(std::span<std::uint8_t> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const std::size_t n = read(buffer.subspan(filled));
        if (n == 0) break;
        filled += n;
    }
    return filled;
}

bool InputFile::rewind() {
    return start_ >= 0 && ::lseek(fd_, start_, SEEK_SET) == start_;
}

} // namespace qts
