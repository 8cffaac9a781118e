#pragma once

#include "platform/SignalRestore.h"
#include "posix/UniqueFd.h"

#include <termios.h>

#include <atomic>
#include <optional>
#include <string_view>

namespace qts {

// The controlling terminal, taken over for the life of this object: raw mode (no echo, no
// line editing, no signals from keys so ^C arrives as a byte, no flow control, no CR/NL
// translation either way) and its size at the start. Everything taken over is given back
// when the object goes, and on a terminating or crash signal by SignalRestore. Without a
// controlling terminal (or when it cannot be put in raw mode) the object is absent: no
// descriptor, the size 80 x 25, nothing taken over.
//
// Reads follow VMIN 1, VTIME 0: a reader polls for input, and a read then returns what has
// come, at least one byte.
class Terminal {
public:
    static constexpr int defaultWidth = 80;
    static constexpr int defaultHeight = 25;

    // The bytes that give back every screen mode the renderer changes: SGR reset, the
    // terminal's own cursor shape, cursor visible, auto-wrap on.
    static constexpr std::string_view screenModesReset = "\x1b[0m\x1b[0 q\x1b[?25h\x1b[?7h";

    // `path` is the terminal device; other than the default only for tests.
    explicit Terminal(const char* path = "/dev/tty");
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool present() const noexcept { return fd_.valid(); }
    int fd() const noexcept { return fd_.get(); } // -1 when absent
    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }

    // Set when the terminal's size changed (SIGWINCH) or the terminal was taken again after a
    // stop (SIGCONT): the whole screen is to be painted anew. The renderer exchanges it back.
    std::atomic<bool>& resized() noexcept { return SignalRestore::resized(); }
    // An eventfd that becomes readable at each SIGWINCH and SIGCONT and with a termination
    // signal handed to the main flow, for the key reader to wake a main flow that waits for a
    // key, so the screen is repainted (or the program ended) at once. -1 when absent.
    int resizeNotice() const noexcept { return resizeNotice_.get(); }

    // SIGTERM and SIGHUP to `hook` while it defers them (see SignalRestore); nullptr: none.
    void deferTerminationsTo(KeyHook* hook, int breakNotice) noexcept;

private:
    UniqueFd fd_;
    UniqueFd resizeNotice_; // outlives signals_, whose handler writes to it
    termios saved_{};
    int width_ = defaultWidth;
    int height_ = defaultHeight;
    std::optional<SignalRestore> signals_;
};

// The raw-mode form of `modes`, as the terminal uses it.
termios rawModes(const termios& modes) noexcept;

} // namespace qts
