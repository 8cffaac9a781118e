#include "platform/SignalRestore.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace qts {

namespace {

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<KeyHook*>::is_always_lock_free,
              "the signal handlers need lock-free atomics");

// The process-wide restore record (see SignalRestore.h). The handler reads it only while
// `armed` is set; the constructor fills it before arming, the destructor disarms first.
struct RestoreRecord {
    std::atomic<bool> taken{false};
    std::atomic<bool> armed{false};
    std::atomic<bool> resized{false};
    int fd = -1;
    std::atomic<int> wakeNotice{-1};
    std::atomic<KeyHook*> terminationHook{nullptr};
    std::atomic<int> breakNotice{-1};
    termios saved{};
    termios taken_{};
    char screenReset[SignalRestore::maxScreenReset]{};
    std::size_t screenResetLength = 0;
};

RestoreRecord record;

// Every signal that can be caught and whose default action ends the process.
bool endsTheProcess(int signal) noexcept {
    switch (signal) {
    case SIGHUP: case SIGINT: case SIGQUIT: case SIGILL: case SIGTRAP: case SIGABRT:
    case SIGBUS: case SIGFPE: case SIGUSR1: case SIGSEGV: case SIGUSR2: case SIGPIPE:
    case SIGALRM: case SIGTERM: case SIGSTKFLT: case SIGXCPU: case SIGXFSZ: case SIGVTALRM:
    case SIGPROF: case SIGIO: case SIGPWR: case SIGSYS:
        return true;
    default:
        return signal >= SIGRTMIN && signal <= SIGRTMAX;
    }
}

bool stopsTheProcess(int signal) noexcept {
    return signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU;
}

void signalNotice(int notice) noexcept {
    if (notice < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(notice, &one, sizeof one);
}

void giveTerminalBack() noexcept {
    if (!record.armed.load()) return;
    ::tcsetattr(record.fd, TCSANOW, &record.saved);
    const char* p = record.screenReset;
    std::size_t left = record.screenResetLength;
    while (left > 0) {
        ssize_t n = ::write(record.fd, p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void restoreAndReraise(int signal) {
    giveTerminalBack();
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    // The signal is blocked while this handler runs; it takes its default course on return
    // (and a crash signal from a fault strikes again at the faulting instruction).
    ::raise(signal);
}

// SIGTERM and SIGHUP: to the main flow while a hook defers them, else the end at once.
void deferOrEnd(int signal) {
    KeyHook* hook = record.terminationHook.load();
    if (record.armed.load() && hook != nullptr && hook->strikeTermination(signal)) {
        const int interrupted = errno;
        signalNotice(record.breakNotice.load());
        signalNotice(record.wakeNotice.load());
        errno = interrupted;
        return;
    }
    restoreAndReraise(signal);
}

// In the foreground, the terminal taken again and the screen drawn anew; a job continued in
// the background takes it when it is brought to the foreground (another SIGCONT).
void takeTerminalAgain() noexcept {
    if (!record.armed.load()) return;
    if (::tcgetpgrp(record.fd) != ::getpgrp()) return;
    ::tcsetattr(record.fd, TCSANOW, &record.taken_);
    record.resized.store(true);
    signalNotice(record.wakeNotice.load());
}

void takeAgain(int) {
    const int interrupted = errno;
    takeTerminalAgain();
    errno = interrupted;
}

// The terminal given back, then the stop the signal asks for; the process goes on here when
// it is continued (SIGCONT, handled after this returns, takes the terminal again).
void giveBackAndStop(int signal) {
    const int interrupted = errno;
    giveTerminalBack();
    struct sigaction ours{};
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, &ours);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::raise(signal); // pending: this handler blocks it
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr); // the process stops here
    ::pthread_sigmask(SIG_BLOCK, &only, nullptr);
    ::sigaction(signal, &ours, nullptr);
    // The kernel discards the stop of an orphaned process group (no shell to continue it):
    // the program goes on, so it takes the terminal again now.
    takeTerminalAgain();
    errno = interrupted;
}

void noteResize(int) {
    record.resized.store(true);
    const int interrupted = errno; // the code this handler interrupted may be reading it
    signalNotice(record.wakeNotice.load());
    errno = interrupted;
}

} // namespace

SignalRestore::SignalRestore(int fd, const termios& saved, const termios& taken,
                             std::string_view screenReset, int wakeNotice) {
    if (record.taken.exchange(true))
        throw std::logic_error("only one terminal can be taken over at a time");
    if (screenReset.size() > maxScreenReset) {
        record.taken.store(false);
        throw std::logic_error("screen reset sequence too long");
    }
    record.fd = fd;
    record.wakeNotice.store(wakeNotice);
    record.saved = saved;
    record.taken_ = taken;
    std::memcpy(record.screenReset, screenReset.data(), screenReset.size());
    record.screenResetLength = screenReset.size();
    record.resized.store(false);
    record.armed.store(true);

    // A handler for a stack overflow cannot run on the stack that overflowed.
    constexpr std::size_t signalStackSize = 64 * 1024;
    signalStack_ = std::make_unique<char[]>(signalStackSize);
    stack_t signalStack{};
    signalStack.ss_sp = signalStack_.get();
    signalStack.ss_size = signalStackSize;
    ::sigaltstack(&signalStack, &previousSignalStack_);

    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction action{};
        sigfillset(&action.sa_mask); // nothing interrupts the restore
        action.sa_flags = SA_ONSTACK;
        if (signal == SIGTERM || signal == SIGHUP) {
            action.sa_handler = deferOrEnd;
            action.sa_flags |= SA_RESTART;
        } else if (endsTheProcess(signal)) {
            action.sa_handler = restoreAndReraise;
        } else if (stopsTheProcess(signal)) {
            action.sa_handler = giveBackAndStop;
            action.sa_flags |= SA_RESTART;
        } else if (signal == SIGCONT) {
            action.sa_handler = takeAgain;
            action.sa_flags |= SA_RESTART;
        } else if (signal == SIGWINCH) {
            action.sa_handler = noteResize;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
        } else {
            continue;
        }
        if (::sigaction(signal, nullptr, &previous_[signal]) != 0) continue;
        // A signal the caller chose to ignore (nohup, a background job) stays ignored.
        if (previous_[signal].sa_handler == SIG_IGN && signal != SIGWINCH && signal != SIGCONT)
            continue;
        installed_[signal] = ::sigaction(signal, &action, nullptr) == 0;
    }
}

SignalRestore::~SignalRestore() {
    for (int signal = 1; signal < NSIG; ++signal)
        if (installed_[signal]) ::sigaction(signal, &previous_[signal], nullptr);
    record.terminationHook.store(nullptr);
    record.breakNotice.store(-1);
    record.wakeNotice.store(-1);
    record.armed.store(false);
    record.taken.store(false);
    ::sigaltstack(&previousSignalStack_, nullptr);
}

std::atomic<bool>& SignalRestore::resized() noexcept { return record.resized; }

void SignalRestore::deferTerminationsTo(KeyHook* hook, int breakNotice) noexcept {
    record.breakNotice.store(hook != nullptr ? breakNotice : -1);
    record.terminationHook.store(hook);
}

void endBySignal(int signal) noexcept {
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    std::_Exit(128 + signal); // reached only for a signal whose default is not to end
}

} // namespace qts
