#pragma once

#include <string>
#include <string_view>

namespace qts {

// A name or argument as a message on standard error shows it, quoted as GNU tools quote
// (the shell-escape style): left as it is when the shell would take it so, else in single
// quotes (double quotes when it holds a single quote and nothing a double quote changes),
// with every byte that is not a printable character written as $'\ooo' ($'\n' and the
// like). No control byte, C1 control or stray byte reaches the terminal, and the text
// can be pasted back into a shell as the same name.
std::string quotedName(std::string_view name);

// The same, but always within quotes: for a value inside a sentence ("unknown code page 'x'").
std::string quotedAlways(std::string_view name);

} // namespace qts
