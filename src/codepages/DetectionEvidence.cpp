#include "codepages/DetectionEvidence.h"

#include "codepages/Utf16Detection.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qts {

namespace {

// Which bytes are control bytes, for the count of them.
const std::array<bool, 256>& controlBytes() {
    static const std::array<bool, 256> table = [] {
        std::array<bool, 256> t{};
        for (std::size_t b = 0; b < t.size(); ++b) t[b] = isControlByte(static_cast<std::uint8_t>(b));
        return t;
    }();
    return table;
}

// Whether any of the eight bytes of `word` lies outside 20h-7Eh: beyond ASCII, or a
// control byte (a line end among them).
constexpr bool outsidePrintable(std::uint64_t word) noexcept {
    constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    const std::uint64_t below20 = (word - ones * 0x20) & ~word;
    const std::uint64_t above7E = (word + ones * (0x80 - 0x7F)) | word;
    return ((below20 | above7E) & highs) != 0;
}

} // namespace

DetectionEvidence::DetectionEvidence(std::size_t limit) : limit_(limit) {
    kept_.reserve(limit);
    head_.reserve(utf16SampleLimit);
}

void DetectionEvidence::restart() noexcept {
    kept_.clear();
    head_.clear();
    seen_ = first_ = keptUpTo_ = controls_ = 0;
    nul_ = false;
}

void DetectionEvidence::add(std::span<const std::uint8_t> bytes) {
    const std::size_t headRoom = utf16SampleLimit - head_.size();
    head_.insert(head_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(headRoom, bytes.size())));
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
    const auto& control = controlBytes();
    bool beyondAscii = false, nul = false;
    for (std::size_t i = 0; i < bytes.size();) {
        if (i + 8 <= bytes.size()) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i, 8);
            if (!outsidePrintable(word)) {
                i += 8;
                continue;
            }
        }
        for (const std::size_t end = std::min(bytes.size(), i + 8); i < end; ++i) {
            const std::uint8_t byte = bytes[i];
            beyondAscii = beyondAscii || byte >= 0x80;
            nul = nul || byte == 0;
            controls_ += control[byte];
        }
    }
    nul_ = nul_ || nul;
    const std::uint64_t start = seen_;
    seen_ += bytes.size();
    if (!(beyondAscii || nul) || full()) return;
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

bool DetectionEvidence::startsAsAscii() const noexcept {
    const auto text = [](std::uint8_t b) { return (b >= 0x20 && b < 0x7F) || b == '\t' || b == '\n' || b == '\r'; };
    return head_.size() >= 2 && text(head_[0]) && text(head_[1]);
}

Detection DetectionEvidence::detect() const {
    if (const std::optional<Detection> utf16 = detectUtf16(head_)) return *utf16;
    if (looksBinary(nul_, controls_, seen_)) return {std::nullopt, false, 0.0, std::nullopt, std::nullopt, std::nullopt};
    return detectEncoding(kept_);
}

} // namespace qts
