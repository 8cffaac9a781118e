#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

namespace qts {

// Exit status for a command line the program does not take (the usual one of GNU tools).
inline constexpr int commandLineMisuse = 2;

// The program is interactive and takes no arguments; the command line only answers
// --help and --version, as a Linux tool is expected to, and refuses everything else.
// Returns the exit status when the command line has been dealt with, or nothing when there
// are no arguments and the interactive program is to run. Writes only to `out` and `err`,
// so a refused command line leaves the terminal untouched.
std::optional<int> handleCommandLine(std::span<const std::string_view> args, std::FILE* out,
                                     std::FILE* err);

// The same for main's own arguments (argv[0] is the program's name and not an argument),
// with the standard output and error.
std::optional<int> handleCommandLine(int argc, char** argv);

} // namespace qts
