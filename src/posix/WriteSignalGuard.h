#pragma once

#include <csignal>

namespace qts {

// A write beyond the file size limit raises SIGXFSZ, a write to a FIFO nobody reads raises
// SIGPIPE; by default either kills the program before the failure can be reported. While a
// guard lives both are held back for the calling thread, so the failure arrives as the
// request's errno; `discardRaisedBy` drops the signal a failed request raised.
class WriteSignalGuard {
public:
    WriteSignalGuard() noexcept;
    WriteSignalGuard(const WriteSignalGuard&) = delete;
    WriteSignalGuard& operator=(const WriteSignalGuard&) = delete;
    ~WriteSignalGuard();

    // After a request failed with `errnoValue`: EFBIG raised SIGXFSZ, EPIPE raised SIGPIPE.
    void discardRaisedBy(int errnoValue) noexcept;

private:
    sigset_t previous_;
};

} // namespace qts
