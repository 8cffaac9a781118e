#pragma once

#include "codepages/Detection.h"

#include <string>

namespace qts {

// A detection as -v shows it: "CP866 (confidence 0.98, runner-up KOI8-R)"; for unknown the
// best guess with its own low confidence, "unknown (best guess CP1251, confidence 0.41)", or
// just "unknown" when there is none.
std::string detectionText(const Detection& detection);

} // namespace qts
