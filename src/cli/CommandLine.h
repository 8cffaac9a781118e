#pragma once

#include "cli/ExitStatus.h"

#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

namespace qts {

// The command line's front end. Returns the exit status when the arguments asked for
// something (a conversion, --detect, -l, --help, --version, or a refusal), or nothing when
// there are none and the interactive program is to run. Texts go to `out` and `err`; the
// converted bytes go to the descriptor of `out`. A refused command line touches nothing
// else, the terminal least of all.
std::optional<int> handleCommandLine(std::span<const std::string_view> args, std::FILE* out,
                                     std::FILE* err);

// The same for main's own arguments (argv[0] is the program's name and not an argument),
// with the standard output and error.
std::optional<int> handleCommandLine(int argc, char** argv);

} // namespace qts
