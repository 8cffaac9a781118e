#include "platform/SignalRestore.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace qts {

namespace {

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handlers need lock-free atomics");

// The process-wide restore record (see SignalRestore.h). The handler reads it only while
// `armed` is set; the constructor fills it before arming, the destructor disarms first.
struct RestoreRecord {
    std::atomic<bool> taken{false};
    std::atomic<bool> armed{false};
    std::atomic<bool> resized{false};
    int fd = -1;
    std::atomic<int> resizeNotice{-1};
    termios saved{};
    char screenReset[SignalRestore::maxScreenReset]{};
    std::size_t screenResetLength = 0;
};

RestoreRecord record;

void restoreAndReraise(int signal) {
    if (record.armed.load()) {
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
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    // The signal is blocked while this handler runs; it takes its default course on return
    // (and a crash signal from a fault strikes again at the faulting instruction).
    ::raise(signal);
}

void noteResize(int) {
    record.resized.store(true);
    const int notice = record.resizeNotice.load();
    if (notice < 0) return;
    const int interrupted = errno; // the code this handler interrupted may be reading it
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(notice, &one, sizeof one);
    errno = interrupted;
}

} // namespace

SignalRestore::SignalRestore(int fd, const termios& saved, std::string_view screenReset,
                             int resizeNotice) {
    if (record.taken.exchange(true))
        throw std::logic_error("only one terminal can be taken over at a time");
    if (screenReset.size() > maxScreenReset) {
        record.taken.store(false);
        throw std::logic_error("screen reset sequence too long");
    }
    record.fd = fd;
    record.resizeNotice.store(resizeNotice);
    record.saved = saved;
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

    struct sigaction restore{};
    restore.sa_handler = restoreAndReraise;
    restore.sa_flags = SA_ONSTACK;
    sigfillset(&restore.sa_mask); // nothing interrupts the restore
    for (int i = 0; i < signalCount; ++i) {
        ::sigaction(restoringSignals[i], nullptr, &previous_[i]);
        // A signal the caller chose to ignore (nohup, a background job) stays ignored.
        if (previous_[i].sa_handler != SIG_IGN) ::sigaction(restoringSignals[i], &restore, nullptr);
    }

    struct sigaction winch{};
    winch.sa_handler = noteResize;
    sigemptyset(&winch.sa_mask);
    winch.sa_flags = SA_RESTART;
    ::sigaction(SIGWINCH, &winch, &previousWinch_);
}

SignalRestore::~SignalRestore() {
    ::sigaction(SIGWINCH, &previousWinch_, nullptr);
    record.resizeNotice.store(-1);
    for (int i = 0; i < signalCount; ++i) ::sigaction(restoringSignals[i], &previous_[i], nullptr);
    record.armed.store(false);
    record.taken.store(false);
    ::sigaltstack(&previousSignalStack_, nullptr);
}

std::atomic<bool>& SignalRestore::resized() noexcept { return record.resized; }

} // namespace qts
