#pragma once

namespace qts {

// What the program took over when it started (the terminal's modes, the cursor, the tone,
// the key reader, the signal handlers), given back once at its end.
class TakenOver {
public:
    virtual ~TakenOver() = default;
    virtual void giveBack() noexcept = 0;
};

} // namespace qts
