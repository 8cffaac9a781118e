#pragma once

#include <string>
#include <string_view>

namespace qts {

// A line of redirected standard input (without its CR or LF) as the program takes it. A
// line that is valid UTF-8 of characters CP866 has is decoded as the terminal's keys are,
// to those CP866 bytes: names are piped in the encoding Linux scripts write. Any other
// line (not UTF-8, or with a character CP866 lacks) is taken byte for byte, so that none
// of its bytes is dropped or changed behind the user's back.
std::string decodeInputLine(std::string_view line);

} // namespace qts
