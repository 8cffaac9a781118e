/*
 * Opens a source, checks it with fstat and reads it in sequence, counting from the offset found at
 * the opening. Every way in ends in the private constructor, which refuses a directory and sets
 * start_ for a regular file alone. size, rewind, startFurther and standAfter all count from
 * start_, so a standard input that is already partly read is taken from where it stands. status_
 * stays as it was at the opening, and shrunkTo holds a fresh fstat against it.
 */
#include "files/InputFile.h"

#include <algorithm>

#include "files/FileFailure.h"
#include "files/MissingFile.h"
#include "posix/OpenFile.h"
#include "posix/Transfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qts {

InputFile::InputFile(UniqueFd owned, int fd) : owned_(std::move(owned)), fd_(fd) {
    if (::fstat(fd_, &status_) != 0) throw fileFailure(errno, FileOperation::Open);
    if (S_ISDIR(status_.st_mode)) throw fileFailure(EISDIR, FileOperation::Open);
    if (regular()) {
        start_ = ::lseek(fd_, 0, SEEK_CUR);
        if (start_ < 0) throw fileFailure(errno, FileOperation::Open);
    }
}

namespace {

[[noreturn]] void throwOpenFailure(const std::string& name, int error) {
    if (error == ENOENT) throw FileFailure{missingFileNumber(name), error, FileOperation::Open};
    throw fileFailure(error, FileOperation::Open);
}

UniqueFd openForReading(const std::string& name, int flags) {
    Opened opened = openFile(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | flags);
    if (!opened.ok()) throwOpenFailure(name, opened.error);
    return std::move(opened.fd);
}

} // namespace

InputFile InputFile::open(const std::string& name) {
    UniqueFd fd = openForReading(name, 0);
    // Taken before the move: arguments are evaluated in no fixed order, so fd could be empty by
    // the time get ran.
    const int raw = fd.get();
    return InputFile(std::move(fd), raw);
}

std::optional<InputFile> InputFile::openRegular(const std::string& name) {
    struct stat status {};
    if (::stat(name.c_str(), &status) != 0) throwOpenFailure(name, errno);
    if (S_ISDIR(status.st_mode)) throw fileFailure(EISDIR, FileOperation::Open);
    if (!S_ISREG(status.st_mode)) return std::nullopt;
    // Not blocking, in case a FIFO took the file's place since.
    UniqueFd opened = openForReading(name, O_NONBLOCK);
    const int fd = opened.get();
    InputFile file(std::move(opened), fd);
    // Asked again of the open descriptor, since the name may lead to another file than the one
    // stat saw.
    if (!file.regular()) return std::nullopt;
    // O_NONBLOCK was wanted for the open alone; the other flags are kept.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw fileFailure(errno, FileOperation::Open);
    return file;
}

InputFile InputFile::fromDescriptor(UniqueFd fd) {
    const int raw = fd.get();
    // From the start, whatever was written.
    if (::lseek(raw, 0, SEEK_SET) != 0) throw fileFailure(errno, FileOperation::Read);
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
    const Transfer got = readSome(fd_, buffer);
    if (got.error != 0) throw fileFailure(got.error, FileOperation::Read, kind());
    return got.done;
}

std::optional<std::uint64_t> InputFile::shrunkTo() const noexcept {
    struct stat now {};
    if (!regular() || start_ < 0 || ::fstat(fd_, &now) != 0 || now.st_size >= status_.st_size) return std::nullopt;
    // Opened at 100 bytes with start_ 30, a file cut to 50 gives 20; cut to 10 it gives 0, not
    // -20.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(now.st_size - start_, 0));
}

void InputFile::rewind() {
    if (start_ < 0) throw fileFailure(ESPIPE, FileOperation::Read, kind());
    if (::lseek(fd_, start_, SEEK_SET) < 0) throw fileFailure(errno, FileOperation::Read, kind());
}

void InputFile::startFurther(std::uint64_t bytes) {
    if (start_ < 0) throw fileFailure(ESPIPE, FileOperation::Read, kind());
    // Counted from the old start, not from the offset, so it does not matter how far reading has
    // gone; rewind then seeks there.
    start_ += static_cast<std::int64_t>(bytes);
    rewind();
}

void InputFile::standAfter(std::uint64_t bytes) const {
    if (start_ < 0) return;
    // With start_ 30 and `bytes` 20 the offset becomes 50, even if a buffer had read on to 100.
    if (::lseek(fd_, start_ + static_cast<std::int64_t>(bytes), SEEK_SET) < 0)
        throw fileFailure(errno, FileOperation::Read, kind());
}

} // namespace qts
