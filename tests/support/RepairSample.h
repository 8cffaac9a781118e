#pragma once

// What the repair kernel's tests damage and undo: a Russian sentence with every letter of the
// alphabet, and a damaged text undone by a kernel in one piece.

#include "support/RepairDamage.h"
#include "codepages/RepairKernel.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qts {

inline const std::string everyLetterSentence =
    "Привет! Съешь же ещё этих мягких французских булок, да выпей чаю. Широкая электрификация "
    "южных губерний даст мощный толчок подъёму сельского хозяйства.";

// `damaged` undone by `kernel` in one piece, as the bytes of the chain's source page; what the
// kernel said of it in `result`, when given.
inline std::string undoneInOnePiece(const RepairKernel& kernel, const std::string& damaged,
                                    UndoResult* result = nullptr) {
    std::vector<std::uint8_t> out(damaged.size());
    const UndoResult r = kernel.undo(bytesOf(damaged), out, true, false);
    if (result) *result = r;
    return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(r.produced));
}

// The same, of a text that must undo whole, without a fault.
inline std::string undoneWhole(const RepairKernel& kernel, const std::string& damaged) {
    UndoResult r;
    std::string out = undoneInOnePiece(kernel, damaged, &r);
    EXPECT_FALSE(r.fault);
    EXPECT_EQ(r.consumed, damaged.size());
    return out;
}

} // namespace qts
