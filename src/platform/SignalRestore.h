#pragma once

#include "console/KeyHook.h"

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
// - every signal that can be caught and whose default ends the program (SIGTERM, SIGHUP,
//   SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, the real-time signals, the crash
//   signals and the rest) puts the saved terminal modes back on the terminal, writes the
//   screen-reset bytes, and then takes its default course (the process ends as the signal
//   says). SIGINT comes only from outside: the terminal's keys raise no signals in raw mode;
// - SIGTERM and SIGHUP are handed to the main flow instead while a KeyHook defers them
//   (`deferTerminationsTo`, `KeyHook::strikeTermination`): the hook records the signal, the
//   break notice becomes readable (a write waiting for a device ends) and the wake notice
//   is signalled, so that the program ends in order, at its next event check, and then dies
//   of the signal (`endBySignal`). A second one while the first is handled ends at once;
// - SIGTSTP, SIGTTIN and SIGTTOU give the terminal back and stop the process; SIGCONT, in
//   the foreground, takes it again (raw mode) and has the whole screen drawn anew;
// - SIGWINCH sets the repaint flag and signals `wakeNotice`, an eventfd, when one is given:
//   a thread that polls learns of the resize from it. SIGCONT does the same.
// It uses only async-signal-safe calls there (tcsetattr, write, sigaction, raise, ...). The
// handlers run on a signal stack of their own in the thread that made this object, so a
// stack overflow there (SIGSEGV on a full stack) still restores the terminal.
class SignalRestore {
public:
    // Installs the handlers. `saved` are the modes given back, `taken` those taken again on
    // SIGCONT. `screenReset` is copied; at most `maxScreenReset` bytes. `wakeNotice` (-1 for
    // none) must stay open while this object lives.
    // Throws std::logic_error when another SignalRestore exists.
    SignalRestore(int fd, const termios& saved, const termios& taken, std::string_view screenReset,
                  int wakeNotice = -1);
    // Puts back the dispositions that were there before.
    ~SignalRestore();
    SignalRestore(const SignalRestore&) = delete;
    SignalRestore& operator=(const SignalRestore&) = delete;

    static constexpr std::size_t maxScreenReset = 64;

    // Set by SIGWINCH and SIGCONT; whoever repaints exchanges it back to false.
    static std::atomic<bool>& resized() noexcept;

    // SIGTERM and SIGHUP go to `hook` (nullptr: to nobody, they end the program at once)
    // while it defers them; `breakNotice` (an eventfd, -1 for none) is signalled with them.
    // Both must outlive the route: route to nullptr before they go.
    void deferTerminationsTo(KeyHook* hook, int breakNotice) noexcept;

private:
    struct sigaction previous_[NSIG]{};
    bool installed_[NSIG]{};
    std::unique_ptr<char[]> signalStack_;
    stack_t previousSignalStack_{};
};

// Ends the process by `signal` with its default action, as if it had come now: for a
// termination signal the program handed to the main flow, once everything is given back.
[[noreturn]] void endBySignal(int signal) noexcept;

} // namespace qts
