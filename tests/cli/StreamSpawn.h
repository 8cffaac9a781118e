#pragma once

// Runs the built qts-decoder with standard streams the caller chooses one by one: a
// descriptor of the test's (a file, a pipe, a pseudo-terminal) or none at all, closed as a
// shell's `<&-` and `>&-` close them.

#include <array>
#include <string>
#include <vector>

namespace qts::test {

inline constexpr int closedStream = -1;

// `streams[i]` becomes descriptor i of the program, or it is closed (closedStream). Runs in
// a session of its own, in `folder` when one is given, to its end; returns the exit
// status, or 128 plus the signal that ended it.
int runWithStreams(const std::vector<std::string>& args, std::array<int, 3> streams,
                   const std::string& folder = {});

// What a file holds.
std::string contentOf(const std::string& name);
// Writes `bytes` into a new file `name`.
void writeFile(const std::string& name, const std::string& bytes);

} // namespace qts::test
