#include "cli/DetectionText.h"

#include <cstdio>

namespace qts {

std::string detectionText(const Detection& detection) {
    const std::string name(detectedName(detection));
    const std::string other(detectedName(detection.runnerUp));
    char confidence[8];
    std::snprintf(confidence, sizeof confidence, "%.2f", detection.confidence);
    if (detection.page || detection.ascii)
        return name + " (confidence " + confidence + ", runner-up " + other + ")";
    if (!detection.runnerUp) return name;
    return name + " (best guess " + other + ", confidence " + confidence + ")";
}

} // namespace qts
