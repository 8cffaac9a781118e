/*
 * Takes the terminal device over in raw mode and gives it back. The constructor gathers the saved
 * modes, the size and the notice, installs the signal handlers, and only then switches modes; the
 * descriptors move into the members last, so present() is true only after complete success. The
 * destructor runs the hand-back.
 */
#include "platform/Terminal.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace qts {

termios rawModes(const termios& modes) noexcept {
    termios raw = modes;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF | IXANY);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

namespace {

bool setModes(int fd, const termios& modes) {
    while (::tcsetattr(fd, TCSANOW, &modes) != 0)
        if (errno != EINTR) return false;
    return true;
}

} // namespace

Terminal::Terminal(const char* path) {
    UniqueFd fd(::open(path, O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid() || ::tcgetattr(fd.get(), &saved_) != 0) return;

    winsize size{};
    if (::ioctl(fd.get(), TIOCGWINSZ, &size) == 0) {
        if (size.ws_col > 0) width_ = size.ws_col;
        if (size.ws_row > 0) height_ = size.ws_row;
    }

    // Without the notice a resize is only repainted at the next output: no reason to fail.
    UniqueFd notice(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    // The handlers first, so that no moment passes in raw mode without them.
    const termios raw = rawModes(saved_);
    signals_.emplace(fd.get(), saved_, raw, screenModesReset, notice.get());
    if (!setModes(fd.get(), raw)) {
        // On refusal the handlers go while the local descriptors they were given are still open,
        // and the size returns to its default, as for an absent terminal.
        signals_.reset();
        width_ = defaultWidth;
        height_ = defaultHeight;
        return;
    }
    fd_ = std::move(fd);
    resizeNotice_ = std::move(notice);
}

void Terminal::deferTerminationsTo(KeyHook* hook, int breakNotice) noexcept {
    if (signals_) signals_->deferTerminationsTo(hook, breakNotice);
}

Terminal::~Terminal() {
    if (!present()) return;
    // Modes first: a signal arriving between the two steps still finds handlers that restore the
    // terminal.
    setModes(fd_.get(), saved_);
    signals_.reset();
}

} // namespace qts
