#include "codepages/DetectionEvidence.h"

#include <algorithm>

namespace qts {

DetectionEvidence::DetectionEvidence(std::size_t limit) : limit_(limit) { kept_.reserve(limit); }

void DetectionEvidence::add(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        // Up to the next stretch boundary of the input, so that where the reads split it
        // does not matter.
        const std::size_t room = stretchSize - static_cast<std::size_t>(seen_ % stretchSize);
        const auto stretch = bytes.first(std::min(room, bytes.size()));
        addStretch(stretch);
        bytes = bytes.subspan(stretch.size());
    }
}

void DetectionEvidence::addStretch(std::span<const std::uint8_t> bytes) {
    bool beyondAscii = false;
    for (const std::uint8_t byte : bytes) {
        beyondAscii = beyondAscii || byte >= 0x80;
        nul_ = nul_ || byte == 0;
        if (isControlByte(byte)) ++controls_;
    }
    const std::uint64_t start = seen_;
    seen_ += bytes.size();
    if (!beyondAscii || full()) return;
    if (kept_.empty()) {
        first_ = start;
    } else if (keptUpTo_ != start) {
        // The ASCII left out between two kept stretches: a line end, which joins no
        // character across the gap that the input does not hold.
        kept_.push_back('\n');
    }
    const std::size_t taken = std::min(bytes.size(), limit_ - std::min(limit_, kept_.size()));
    kept_.insert(kept_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
    keptUpTo_ = seen_;
}

Detection DetectionEvidence::detect() const {
    if (looksBinary(nul_, controls_, seen_)) return {DetectedEncoding::Unknown, 0.0, DetectedEncoding::Unknown};
    return detectEncoding(kept_);
}

} // namespace qts
