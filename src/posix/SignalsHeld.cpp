/*
 * Builds signal sets, blocks them on the calling thread for a scope, and takes away the pending
 * signal a failed write left behind. The discard has to come while the signal is still blocked:
 * once the destructor restores the old mask, a pending signal that mask lets through is delivered.
 */
#include "posix/SignalsHeld.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>
#include <initializer_list>

namespace qts {

namespace {

int signalRaisedBy(int errnoValue) noexcept {
    return errnoValue == EFBIG ? SIGXFSZ : errnoValue == EPIPE ? SIGPIPE : 0;
}

} // namespace

sigset_t asynchronousSignals() noexcept {
    sigset_t set;
    sigfillset(&set);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS})
        sigdelset(&set, fault);
    return set;
}

sigset_t writeSignals() noexcept {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGXFSZ);
    sigaddset(&set, SIGPIPE);
    return set;
}

SignalsHeld::SignalsHeld(const sigset_t& signals) noexcept {
    ::pthread_sigmask(SIG_BLOCK, &signals, &previous_);
}

SignalsHeld::~SignalsHeld() {
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void SignalsHeld::discardRaisedBy(int errnoValue) const noexcept {
    const int signal = signalRaisedBy(errnoValue);
    // A signal in previous_ was blocked before this object, so a pending one may be older than the
    // failed request.
    if (signal == 0 || sigismember(&previous_, signal)) return;
    discardSignalRaisedBy(errnoValue);
}

void discardSignalRaisedBy(int errnoValue) noexcept {
    const int signal = signalRaisedBy(errnoValue);
    if (signal == 0) return;
    sigset_t raised;
    sigemptyset(&raised);
    sigaddset(&raised, signal);
    // With a zero timeout sigtimedwait takes a pending signal or fails at once with EAGAIN, which
    // would overwrite errno.
    const timespec noWait{};
    // A plain signal is pending once at most; errno stays the failed request's.
    const int savedErrno = errno;
    ::sigtimedwait(&raised, nullptr, &noWait);
    errno = savedErrno;
}

} // namespace qts
