#pragma once

#include <termios.h>

namespace qts {

// A terminal device opened as a file channel is switched to raw mode, so its bytes pass
// unchanged both ways, and given back its own modes when the channel closes.
class TerminalDeviceMode {
public:
    static bool isTerminal(int fd) noexcept;

    // Switches `fd`, a terminal, to raw mode; throws std::system_error when it refuses.
    explicit TerminalDeviceMode(int fd);
    TerminalDeviceMode(const TerminalDeviceMode&) = delete;
    TerminalDeviceMode& operator=(const TerminalDeviceMode&) = delete;
    ~TerminalDeviceMode(); // gives the modes back, silently, unless restore() did

    // Gives the modes back; returns 0, or the errno of the terminal's refusal.
    int restore() noexcept;

private:
    int fd_;
    termios saved_{};
    bool restored_ = false;
};

} // namespace qts
