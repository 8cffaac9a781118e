#pragma once

// What the tests of a repair split into pieces (blocks, ranges) hold it to, the whole damaged
// text undone by the repair transform in one block, and the text they damage.

#include "cli/RepairTransform.h"
#include "support/RepairDamage.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qts {

// Russian and Ukrainian, with signs that take two and three bytes in UTF-8.
inline const std::string splitSample =
    "Съешь же ещё этих мягких французских булок, да выпей чаю. Широкая электрификация южных губерний "
    "даст мощный толчок подъёму сельского хозяйства. Ёлка, № 5, «Щука» — 100 ‰.\n"
    "Чуєш їх, доцю, га? Кумедна ж ти, прощайся без гольфів! Жебракують філософи при ганку церкви.\n";

inline std::string repeated(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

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
