/*
 * Moves one descriptor between owners, leaving -1 (none) in the source, so that reset() closes it
 * once.
 */
#pragma once

#include <unistd.h>

#include <utility>

namespace qts {

// An owned file descriptor, closed when its owner goes.
class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        // Without this check a self-move would close the descriptor and leave the object holding
        // -1.
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    void reset() noexcept {
        if (fd_ >= 0) ::close(fd_);
        // A second reset(), or the destructor after one, then closes nothing.
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

} // namespace qts
