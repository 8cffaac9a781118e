#pragma once

#include "cli/Options.h"

#include <cstdio>

namespace qts {

// --detect: one line `NAME: PAGE` on `out` for each input (standard input as "-"), with
// the confidence and the runner-up (or the best guess) after -v. Reads at most the detection sample of each.
// Returns the exit status: 0 when every input was read, else the first failure's number.
int runDetection(const Options& options, std::FILE* out, std::FILE* err);

} // namespace qts
