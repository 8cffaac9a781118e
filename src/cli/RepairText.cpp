#include "cli/RepairText.h"

#include "codepages/CodePageNames.h"

#include <fmt/format.h>

namespace qts {

std::string repairText(const RepairVerdict& verdict, bool verbose) {
    const RepairChain& chain = verdict.kernel->chain();
    std::string text = chainText(chain);
    if (!verbose) return text;
    return text + fmt::format(" (as it stands {}, {:.2f} against {:.2f} nats per character)",
                              codePageName(chain.resultPage()), verdict.restoredCost, verdict.standingCost);
}

} // namespace qts
