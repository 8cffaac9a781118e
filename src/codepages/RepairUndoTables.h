#pragma once

#include "codepages/RepairUndoAvx512.h"

#include <cstdint>
#include <optional>
#include <span>

namespace qts {

// A codeword the vector form of undoing takes (RepairUndoAvx512.h): a damaged character of
// two bytes or of three from E2h, by the byte before its last (its lead, or its second byte)
// and its last, and the one source byte it stands for.
struct VectorCodeword {
    std::uint8_t before;
    std::uint8_t last;
    std::uint8_t value;
};

// The tables of the vector form: the blocks of codewords of two bytes and those of three,
// each laid into its table of 128 at displacements where no two share an entry. None where
// some do not fit (then the chain is undone without the vector form).
std::optional<Avx512Undo> packAvx512Undo(std::span<const VectorCodeword> pairs, std::span<const VectorCodeword> signs);

} // namespace qts
