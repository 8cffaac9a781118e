#pragma once

#include "files/ErrnoMap.h"

#include <string>

namespace qts {

// A file request of the command line that failed: the run-time error number it stands
// for, and the errno the system gave; for a failure the program finds itself, the errno
// the system gives for it (EISDIR for a directory given as a file), so the message can
// say what it is. The interactive program's channels raise the same number as a
// RunTimeError.
struct FileFailure {
    int number;
    int errnoValue;
    FileOperation operation;
    // The folder of the program's own temporary file the request was on, when it was on
    // that file and not on the one the message names; empty otherwise.
    std::string temporaryIn{};
};

// The failure of `operation` on a channel of `kind` that the system refused with
// `errnoValue`, numbered by the program's errno table.
inline FileFailure fileFailure(int errnoValue, FileOperation operation,
                               ChannelKind kind = ChannelKind::DiskFile) noexcept {
    return {runTimeErrorFor(errnoValue, operation, kind), errnoValue, operation};
}

} // namespace qts
