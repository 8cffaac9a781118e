/*
 * Holds a terminal device in raw mode from construction until restore() or the destructor,
 * whichever comes first, writes the saved modes back.
 */
#include "platform/TerminalDeviceMode.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace qts {

namespace {

int setModes(int fd, const termios& modes) noexcept {
    while (tcsetattr(fd, TCSANOW, &modes) != 0)
        if (errno != EINTR) return errno;
    return 0;
}

} // namespace

bool TerminalDeviceMode::isTerminal(int fd) noexcept {
    return isatty(fd) == 1;
}

TerminalDeviceMode::TerminalDeviceMode(int fd) : fd_(fd) {
    if (tcgetattr(fd, &saved_) != 0) throw std::system_error(errno, std::generic_category());
    termios raw = saved_;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (int error = setModes(fd, raw); error != 0)
        throw std::system_error(error, std::generic_category());
}

TerminalDeviceMode::~TerminalDeviceMode() {
    restore();
}

int TerminalDeviceMode::restore() noexcept {
    if (restored_) return 0;
    // Set before the attempt, so after a refusal the destructor does not try again and a repeated
    // call returns 0.
    restored_ = true;
    return setModes(fd_, saved_);
}

} // namespace qts
