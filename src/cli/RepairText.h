#pragma once

#include "codepages/RepairDecision.h"

#include <string>

namespace qts {

// A chain found, as --detect --repair names it: "UTF-8 read as CP1251"; with `verbose` also
// the page it stands in and the costs compared, "UTF-8 read as CP1251 (as it stands UTF-8;
// 162 nats for 64 characters against 690 for 128)".
std::string repairText(const RepairVerdict& verdict, bool verbose);

} // namespace qts
