#include "codepages/RepairUndoTables.h"

#include <algorithm>
#include <array>
#include <vector>

namespace qts {

namespace {

struct Block {
    std::uint8_t before;
    std::vector<VectorCodeword> codewords;
};

// Lays `blocks[from..]` into the 128 entries whose owners are `owners` (0 for free), each at
// the first displacement that fits, trying the next where those after it do not. The blocks
// come largest first; `tries` bounds the search.
bool lay(std::vector<Block>& blocks, std::size_t from, std::array<std::uint8_t, 128>& owners,
         std::array<std::uint8_t, 128>& displacements, int& tries) {
    if (from == blocks.size()) return true;
    const Block& block = blocks[from];
    for (unsigned d = 0; d < 128 && tries > 0; ++d, --tries) {
        const bool free = std::all_of(block.codewords.begin(), block.codewords.end(),
                                      [&](const VectorCodeword& c) { return owners[(d + c.last) & 127] == 0; });
        if (!free) continue;
        for (const VectorCodeword& c : block.codewords) owners[(d + c.last) & 127] = block.before;
        displacements[block.before & 127] = static_cast<std::uint8_t>(d);
        if (lay(blocks, from + 1, owners, displacements, tries)) return true;
        for (const VectorCodeword& c : block.codewords) owners[(d + c.last) & 127] = 0;
    }
    return false;
}

// One table: its values and owners, the displacements of its blocks written into `tables`.
bool pack(std::span<const VectorCodeword> codewords, Avx512Undo& tables, std::uint8_t* values, std::uint8_t* checks) {
    std::vector<Block> blocks;
    for (const VectorCodeword& c : codewords) {
        auto block = std::find_if(blocks.begin(), blocks.end(), [&](const Block& b) { return b.before == c.before; });
        if (block == blocks.end()) block = blocks.insert(blocks.end(), Block{c.before, {}});
        block->codewords.push_back(c);
    }
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const Block& a, const Block& b) { return a.codewords.size() > b.codewords.size(); });
    std::array<std::uint8_t, 128> owners{};
    std::array<std::uint8_t, 128> displacements{};
    int tries = 1 << 20;
    if (!lay(blocks, 0, owners, displacements, tries)) return false;
    for (const Block& block : blocks) {
        const std::uint8_t d = displacements[block.before & 127];
        tables.displacements[block.before & 127] = d;
        for (const VectorCodeword& c : block.codewords) {
            values[(d + c.last) & 127] = c.value;
            checks[(d + c.last) & 127] = block.before;
        }
    }
    return true;
}

} // namespace

std::optional<Avx512Undo> packAvx512Undo(std::span<const VectorCodeword> pairs, std::span<const VectorCodeword> signs) {
    Avx512Undo tables{};
    if (!pack(pairs, tables, tables.pairValues, tables.pairChecks)) return std::nullopt;
    if (!pack(signs, tables, tables.signValues, tables.signChecks)) return std::nullopt;
    return tables;
}

} // namespace qts
