#pragma once

namespace qts {

// Thrown by the end sequence once everything is given back; `main` returns its status.
// Unwinding to `main` is how the program ends, so no part of it calls exit().
struct ProgramEnd {
    int status = 0;
};

// Exit statuses of the ways the program ends.
namespace exitStatus {
inline constexpr int normal = 0;
inline constexpr int breakTaken = 130; // the shell's usual status after Ctrl-C
} // namespace exitStatus

} // namespace qts
