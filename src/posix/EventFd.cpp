#include "posix/EventFd.h"

#include "errors/ErrorMessages.h"
#include "errors/RunTimeError.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace qts {

EventFd::EventFd(std::source_location where) : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!fd_.valid()) {
        throw RunTimeError(errno == EMFILE || errno == ENFILE ? err::TooManyFiles
                                                              : err::DeviceUnavailable,
                           where);
    }
}

void EventFd::signal() noexcept {
    const std::uint64_t one = 1;
    // Only an overflow of the counter can fail, and then the descriptor is readable anyway.
    [[maybe_unused]] const auto written = ::write(fd_.get(), &one, sizeof one);
}

} // namespace qts
