#pragma once

#include <source_location>

namespace qts {

// A Linux eventfd: a counter that one thread signals and another waits for with poll().
class EventFd {
public:
    explicit EventFd(std::source_location where = std::source_location::current());
    ~EventFd();
    EventFd(const EventFd&) = delete;
    EventFd& operator=(const EventFd&) = delete;

    int fd() const noexcept { return fd_; }

    // Makes the descriptor readable for good.
    void signal() noexcept;

private:
    int fd_;
};

} // namespace qts
