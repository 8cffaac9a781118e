#include "cli/RepairText.h"

#include "codepages/CodePageNames.h"

#include <fmt/format.h>

namespace qts {

std::string repairText(const RepairVerdict& verdict, bool verbose) {
    const RepairChain& chain = verdict.kernel->chain();
    std::string text = chainText(chain);
    if (!verbose) return text;
    return text + fmt::format(" (as it stands {}; {:.0f} nats for {} characters against {:.0f} for {})",
                              codePageName(chain.resultPage()), verdict.restored.cost, verdict.restored.characters,
                              verdict.standing.cost, verdict.standing.characters);
}

} // namespace qts
