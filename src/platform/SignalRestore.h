#pragma once

#include <termios.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <string_view>

namespace qts {

// The signal side of giving the terminal back. A signal handler can reach no object, so
// what it restores from lives in one process-wide record, kept in SignalRestore.cpp and
// nowhere else; this is the only process-wide state of the program, and it is why only one
// SignalRestore (and so one Terminal) may exist at a time.
//
// While a SignalRestore lives:
// - SIGTERM, SIGHUP, SIGINT (only ever sent from outside, as the terminal's keys raise no
//   signals in raw mode) and the crash signals SIGSEGV, SIGABRT, SIGBUS, SIGFPE put the
//   saved terminal modes back on the terminal, write the screen-reset bytes, and then take
//   their default course (the process ends as the signal says);
// - SIGWINCH sets the resize flag and signals `resizeNotice`, an eventfd, when one is given:
//   a thread that polls learns of the resize from it.
// It uses only async-signal-safe calls there (tcsetattr, write, sigaction, raise). The
// handlers run on a signal stack of their own in the thread that made this object, so a
// stack overflow there (SIGSEGV on a full stack) still restores the terminal.
class SignalRestore {
public:
    // Installs the handlers. `screenReset` is copied; at most `maxScreenReset` bytes.
    // `resizeNotice` (-1 for none) must stay open while this object lives.
    // Throws std::logic_error when another SignalRestore exists.
    SignalRestore(int fd, const termios& saved, std::string_view screenReset,
                  int resizeNotice = -1);
    // Puts back the dispositions that were there before.
    ~SignalRestore();
    SignalRestore(const SignalRestore&) = delete;
    SignalRestore& operator=(const SignalRestore&) = delete;

    static constexpr std::size_t maxScreenReset = 64;

    // Set by SIGWINCH; whoever repaints exchanges it back to false.
    static std::atomic<bool>& resized() noexcept;

private:
    static constexpr int restoringSignals[] = {SIGTERM, SIGHUP, SIGINT,
                                               SIGSEGV, SIGABRT, SIGBUS, SIGFPE};
    static constexpr int signalCount = std::size(restoringSignals);
    struct sigaction previous_[signalCount]{};
    struct sigaction previousWinch_{};
    std::unique_ptr<char[]> signalStack_;
    stack_t previousSignalStack_{};
};

} // namespace qts
