/*
 * Builds the -v wording from one detection in three shapes: a decided page, a bare name without a
 * guess, or a best guess.
 */
#include "cli/DetectionText.h"

#include <cstdio>

namespace qts {

std::string detectionText(const Detection& detection) {
    const std::string name(detectedName(detection));
    const std::string other(detectedName(detection.runnerUp));
    char confidence[8];
    std::snprintf(confidence, sizeof confidence, "%.2f", detection.confidence);
    const std::string language =
        detection.language ? ", " + std::string(languageName(*detection.language)) : std::string();
    // ASCII counts as decided even with no page set.
    if (detection.page || detection.ascii) {
        // ASCII, UTF-16 and UTF-8 after its mark leave no other page to name.
        const std::string runnerUp = detection.runnerUp ? ", runner-up " + other : std::string();
        return name + " (confidence " + confidence + runnerUp + language + ")";
    }
    if (!detection.runnerUp) return name;
    // Here `runnerUp` is itself the guess, so the page printed as "runner-up" comes from `rival`:
    // CP1251, then MAC-CYRILLIC.
    const std::string rival =
        detection.rival ? ", runner-up " + std::string(detectedName(detection.rival)) : std::string();
    return name + " (best guess " + other + ", confidence " + confidence + rival + language + ")";
}

} // namespace qts
