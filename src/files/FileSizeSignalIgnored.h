#pragma once

#include <csignal>

namespace qts {

// Ignores SIGXFSZ for its life (the previous action comes back after), so that a write of
// one of the program's own files past the file size limit fails with EFBIG, a failure the
// program reports, instead of ending the program.
class FileSizeSignalIgnored {
public:
    FileSizeSignalIgnored() noexcept;
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;
    ~FileSizeSignalIgnored();

private:
    struct sigaction previous_ {};
};

} // namespace qts
