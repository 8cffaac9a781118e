#pragma once

// Runs the built qts-decoder with standard streams the caller chooses one by one: a
// descriptor of the test's (a file, a pipe, a pseudo-terminal) or none at all, closed as a
// shell's `<&-` and `>&-` close them.

#include "posix/UniqueFd.h"

#include <sys/types.h>

#include <array>
#include <string>
#include <vector>

namespace qts::test {

inline constexpr int closedStream = -1;

// `streams[i]` becomes descriptor i of the program, or it is closed (closedStream). Runs in
// a session of its own, in `folder` when one is given, to its end, writing no file beyond
// 64 MiB; returns the exit status, or 128 plus the signal that ended it.
int runWithStreams(const std::vector<std::string>& args, std::array<int, 3> streams,
                   const std::string& folder = {});

// Starts it the same way and returns at once, its pid.
pid_t startWithStreams(const std::vector<std::string>& args, std::array<int, 3> streams,
                       const std::string& folder = {});
// Waits for a program startWithStreams started: its status as runWithStreams gives it.
int waitForExit(pid_t pid);

// A pseudo-terminal to give the program as a standard stream: it is a terminal to the
// program, and what the program writes to it stays readable on the master.
struct PseudoTerminal {
    UniqueFd master;
    UniqueFd slave;

    PseudoTerminal();
    // What is there to read now, without waiting.
    std::string readAvailable() const;
};

} // namespace qts::test
