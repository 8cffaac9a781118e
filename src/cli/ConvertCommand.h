#pragma once

#include "cli/Options.h"

#include <cstdio>

namespace qts {

// Converts the inputs the options name to their destination: standard output (`outFd`)
// one after the other, one output file, or each file in place. Every input is tried, also
// after one failed; messages go to `err`. Returns the exit status.
int convertInputs(const Options& options, int outFd, std::FILE* err);

} // namespace qts
