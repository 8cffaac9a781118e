#pragma once

namespace qts {

// Thrown by the end sequence once everything is given back; `main` returns its status.
// Unwinding to `main` is how the program ends, so no part of it calls exit().
struct ProgramEnd {
    int status = 0;
};

// Exit statuses of the ways the program ends. After a fatal report of a numbered run-time
// error the status is the error's number, 1 to 255.
namespace exitStatus {
inline constexpr int normal = 0;
inline constexpr int breakTaken = 130; // the shell's usual status after Ctrl-C
// After a termination signal, as a shell reports a program the signal ended.
constexpr int terminatedBy(int signal) noexcept { return 128 + signal; }
} // namespace exitStatus

} // namespace qts
