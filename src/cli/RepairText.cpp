/*
 * Words a repair verdict as its chain's text, adding page and costs when verbose; the verdict's
 * kernel must be set.
 */
#include "cli/RepairText.h"

#include "codepages/CodePageNames.h"

#include <cstdio>

namespace qts {

std::string repairText(const RepairVerdict& verdict, bool verbose) {
    const RepairChain& chain = verdict.kernel->chain();
    std::string text = chainText(chain);
    if (!verbose) return text;
    char costs[128];
    // Closes the parenthesis the return below opens; anything past 127 characters is cut off, the
    // bracket with it.
    std::snprintf(costs, sizeof costs, "; %.0f nats for %zu characters against %.0f for %zu)", verdict.restored.cost,
                  verdict.restored.characters, verdict.standing.cost, verdict.standing.characters);
    return text + " (as it stands " + std::string(codePageName(chain.resultPage())) + costs;
}

} // namespace qts
