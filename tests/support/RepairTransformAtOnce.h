#pragma once

// What the tests of a repair split into pieces (blocks, ranges) hold it to: the whole damaged
// text undone by the repair transform in one block.

#include "cli/RepairTransform.h"
#include "support/RepairDamage.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qts {

struct Repaired {
    std::string out;
    int fault = 0;
    std::size_t faultAt = 0;
    std::uint64_t lost = 0;
};

inline Repaired atOnce(const RepairTransform& transform, const std::string& damaged) {
    std::vector<std::uint8_t> out(transform.maxOutput(damaged.size()));
    const RepairTransform::Block block = transform.repairBlock(bytesOf(damaged), true, out, true);
    return {std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(block.result.produced)),
            block.result.fault, block.result.faultAt, block.lost};
}

} // namespace qts
