#pragma once

// Runs the built qts-decoder as a script would, in a session of its own with no
// controlling terminal, every standard stream a file or a pipe.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qts::test {

struct CliRun {
    bool exited = false;
    int status = -1; // the exit status, or the signal that killed it
    std::string out;
    std::string err;
};

struct CliOptions {
    std::vector<std::string> args;
    std::string input;          // what standard input holds
    bool inputFromPipe = false; // a pipe instead of a regular file
    std::uint64_t fileSizeLimit = 0; // RLIMIT_FSIZE in bytes; 0: none
    bool asNobody = false; // when the test runs as root: as uid and gid 65534, no other groups
    std::vector<std::string> environment{}; // NAME=value, set over the test's own environment
    // Further resource limits (RLIMIT_AS, RLIMIT_NPROC, ...), set after the user is changed.
    std::vector<std::pair<int, std::uint64_t>> limits{};
    // When not 0, and the test runs as root: as this user and the group of the same number, no
    // other groups (a user no other process has, where a limit counts the user's processes).
    uid_t asUser = 0;
};

// The user and group a run `asNobody` has when the test runs as root.
inline constexpr uid_t nobodyUser = 65534;
inline constexpr gid_t nobodyGroup = 65534;

// Runs to the end, within 60 s.
CliRun runCli(const CliOptions& options);

// Starts it in the background with standard input and output on /dev/null and standard
// error in a file the caller reads with `finishCli`.
struct StartedCli {
    pid_t pid;
    std::string errFile;
};
StartedCli startCli(const std::vector<std::string>& args, const std::string& errFile);
CliRun finishCli(const StartedCli& started);

} // namespace qts::test
