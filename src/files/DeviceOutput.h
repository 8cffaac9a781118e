#pragma once

#include "posix/UniqueFd.h"

#include <optional>
#include <string>

namespace qts {

// An output named on the command line that is not a file to replace: a device, a FIFO or
// a socket (/dev/null, /dev/stdout, a named pipe) is written to directly. Returns its open
// descriptor, or nothing when `name` is a regular file or does not exist; a directory
// throws FileFailure (Open, EISDIR), as does a device that cannot be opened.
std::optional<UniqueFd> openDeviceOutput(const std::string& name);

} // namespace qts
