#include "posix/WriteSignalGuard.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace qts {

WriteSignalGuard::WriteSignalGuard() noexcept {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGXFSZ);
    sigaddset(&held, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

WriteSignalGuard::~WriteSignalGuard() {
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void WriteSignalGuard::discardRaisedBy(int errnoValue) noexcept {
    const int signal = errnoValue == EFBIG ? SIGXFSZ : errnoValue == EPIPE ? SIGPIPE : 0;
    // A signal the caller held back already is the caller's to take.
    if (signal == 0 || sigismember(&previous_, signal)) return;
    sigset_t raised;
    sigemptyset(&raised);
    sigaddset(&raised, signal);
    const timespec noWait{};
    sigtimedwait(&raised, nullptr, &noWait); // a plain signal is pending once at most
}

} // namespace qts
