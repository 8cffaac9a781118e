#pragma once

// Runs a built program the way a script or a service would: in a session of its own with no
// controlling terminal at all, every standard stream a file. What the pty harness cannot
// show: a program that must find out that no key will ever come.

#include "PtyHarness.h"

#include <chrono>
#include <string>
#include <vector>

namespace qts::test {

struct DetachedOptions {
    std::string program{};
    std::vector<std::string> args{};
    std::string workingDirectory{};
    std::string stdinFrom{};   // standard input: this file
    std::string stdoutTo{};    // standard output: this file, created or emptied
    std::string stderrTo{};    // standard error: this file, created or emptied
    std::chrono::milliseconds timeout{30000};
};

// Starts the program and waits for its end. A program still running at the deadline is
// killed (SIGKILL) and reported as killed by it; throws std::runtime_error when it cannot
// start.
ExitStatus runDetached(const DetachedOptions& options);

} // namespace qts::test
