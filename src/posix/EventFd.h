#pragma once

#include "posix/UniqueFd.h"

#include <source_location>

namespace qts {

// A Linux eventfd: a counter that one thread signals and another waits for with poll().
class EventFd {
public:
    explicit EventFd(std::source_location where = std::source_location::current());

    int fd() const noexcept { return fd_.get(); }

    // Makes the descriptor readable for good.
    void signal() noexcept;

private:
    UniqueFd fd_;
};

} // namespace qts
