#pragma once

#include <string>
#include <string_view>

namespace qts {

// A name or argument as it may be shown on standard error: every control byte (00h-1Fh,
// 7Fh) becomes '?', so no name can reach the terminal as a control sequence. Other bytes,
// the UTF-8 of Cyrillic names among them, stay.
std::string printableName(std::string_view name);

} // namespace qts
