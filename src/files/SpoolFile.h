#pragma once

#include "posix/UniqueFd.h"

#include <string>

namespace qts {

// The folder of spool files: $TMPDIR, else /tmp.
std::string spoolFolder();

// A file with no name in `folder` that holds a result until it is known to be whole; it
// goes with its descriptor. Throws FileFailure (Create).
UniqueFd createSpoolFile(const std::string& folder);

} // namespace qts
