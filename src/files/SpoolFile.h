#pragma once

#include "platform/UniqueFd.h"

namespace qts {

// A file with no name in the temporary folder ($TMPDIR, else /tmp) that holds a result
// until it is known to be whole; it goes with its descriptor. Throws FileFailure (Create).
UniqueFd createSpoolFile();

} // namespace qts
