#include "cli/CommandLine.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (const auto status = qts::handleCommandLine(argc, argv)) return *status;
    std::puts("qts-decoder: the interactive program is being built; nothing to run yet.");
    return 0;
}
