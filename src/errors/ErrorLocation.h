#pragma once

#include <source_location>
#include <string>

namespace qts {

// The report's location of a call, "XXXX:XXXX": a 16-bit hash of the calling file's name,
// then its line, both as four upper-case hexadecimal digits. The same call always gives
// the same location.
std::string errorLocation(const std::source_location& where);

} // namespace qts
