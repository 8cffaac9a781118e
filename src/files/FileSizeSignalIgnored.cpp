/*
 * Swaps the process-wide action for SIGXFSZ and puts it back, so objects whose lives overlap must
 * end in reverse order.
 */
#include "files/FileSizeSignalIgnored.h"

namespace qts {

FileSizeSignalIgnored::FileSizeSignalIgnored() noexcept {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, &previous_);
}

FileSizeSignalIgnored::~FileSizeSignalIgnored() {
    ::sigaction(SIGXFSZ, &previous_, nullptr);
}

} // namespace qts
