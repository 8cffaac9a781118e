#pragma once

// Starting fixtures/screen_demo.cpp, the platform session with the console over it, in one
// of its scenarios (see the fixture's header for what each shows and which keys it takes).

#include "PtyHarness.h"

#include <string>
#include <utility>

namespace qts::test {

inline PtyOptions screenDemo(std::string scenario, int rows = 25, int columns = 80) {
    return {.program = fixtureProgram("screen_demo"),
            .args = {std::move(scenario)},
            .rows = rows,
            .columns = columns};
}

} // namespace qts::test
