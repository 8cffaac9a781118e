#pragma once

#include "codepages/Detection.h"

#include <string>

namespace qts {

// A detection as -v shows it: "CP866 (confidence 0.98, runner-up KOI8-R, Russian)", with the
// language of the text when it has Cyrillic letters and the runner-up when there is one; for unknown the best guess with its own
// low confidence and the page that reads another text nearly as well, "unknown (best guess
// CP1251, confidence 0.41, runner-up MAC-CYRILLIC, Russian)", or just "unknown" when there is
// no guess.
std::string detectionText(const Detection& detection);

} // namespace qts
