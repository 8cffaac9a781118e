#pragma once

namespace qts {

// Ends the program after the user broke off line entry: "*Break*" at the cursor, then the
// end sequence. Line entry sits below the error report, so it knows it only by this.
class BreakReporter {
public:
    virtual ~BreakReporter() = default;

    // Never returns: it ends the program (by throwing, so the stack unwinds).
    virtual void reportBreak() = 0;
};

} // namespace qts
