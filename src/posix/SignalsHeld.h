#pragma once

#include <csignal>

namespace qts {

// Every signal but those a fault raises in the thread that caused it (a crash is no request
// to stop, and holding it back would hide it).
sigset_t asynchronousSignals() noexcept;

// The signals a failed write raises: SIGXFSZ beyond the file size limit, SIGPIPE on a pipe
// or FIFO nobody reads. By default either kills the program before it can report the
// failure; held back, the failure arrives as the request's errno instead.
sigset_t writeSignals() noexcept;

// Holds `signals` back on the calling thread for its life; the thread's mask before comes
// back after. A thread started meanwhile starts with them held for good.
class SignalsHeld {
public:
    explicit SignalsHeld(const sigset_t& signals) noexcept;
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
    ~SignalsHeld();

    // After a request failed with `errnoValue`: drops the signal it raised (EFBIG SIGXFSZ,
    // EPIPE SIGPIPE), which would otherwise arrive once the signals are let through. One
    // the thread held back before this object is the thread's own to take, and stays.
    void discardRaisedBy(int errnoValue) const noexcept;

private:
    sigset_t previous_;
};

// Drops the signal that a request failing with `errnoValue` raised on the calling thread,
// which holds it back for good (a worker of the data path), so a later failure can raise
// it again.
void discardSignalRaisedBy(int errnoValue) noexcept;

} // namespace qts
