#pragma once

namespace qts {

// Exit statuses of the command line beside the run-time error numbers of files (53 File
// not found, 61 Disk full, 75 Path/File access error, ...), which it shares with the
// interactive program. The numbers of the failures only a conversion can meet lie in a
// range no run-time error uses.
namespace status {
inline constexpr int converted = 0;
inline constexpr int writeFailure = 1;        // --help, --version or -l could not be written
inline constexpr int commandLineMisuse = 2;   // the usual one of GNU tools
inline constexpr int unmappableCharacter = 80; // --strict: a character the target lacks
inline constexpr int invalidUtf8 = 81;         // a UTF-8 or UTF-16 input that is not valid
inline constexpr int unknownCodePage = 82;     // -f auto could not tell the code page
inline constexpr int inputIsOutput = 83;       // an input is the file standard output writes
inline constexpr int notRepaired = 84;         // --repair: a part the chain found cannot undo, or
                                               // with --strict a character the chain lost
inline constexpr int outOfMemory = 85;         // the memory the run needs could not be had
} // namespace status

} // namespace qts
