#pragma once

#include "codepages/Detection.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qts {

// What detection learns from an input read in order, however long: ASCII reads the same in
// every page and tells nothing, so only the stretches that hold bytes beyond it are kept
// for the verdict, wherever in the input they lie, up to what detection can weigh
// (detectionSampleLimit). Everything given is still weighed for binary data (a NUL, more
// control bytes than text holds), but for the input's start, which is kept as it is for
// UTF-16: its units hold NUL bytes, and its Cyrillic no byte beyond ASCII. A stretch that
// holds a NUL is kept as one beyond ASCII is, so that nothing of UTF-16 reads as ASCII.
class DetectionEvidence {
public:
    // The input is cut into stretches of this many bytes, counted from its start; a stretch
    // that holds a byte beyond ASCII is kept whole.
    static constexpr std::size_t stretchSize = 4096;

    explicit DetectionEvidence(std::size_t limit = detectionSampleLimit);

    // Forgets all given, for the next input; the room for the kept stretches stays.
    void restart() noexcept;

    // The next bytes of the input, after all given before.
    void add(std::span<const std::uint8_t> bytes);

    // No more can be kept: reading further would not change the verdict.
    bool full() const noexcept { return kept_.size() >= limit_; }
    // Bytes given so far.
    std::uint64_t seen() const noexcept { return seen_; }
    // Where the first kept stretch starts; seen() while none is kept. 0 while the input may
    // be UTF-16, whose bytes below 80h are no ASCII: unless its first two bytes are ASCII
    // text, as no unit of UTF-16 text is.
    std::uint64_t firstEvidence() const noexcept {
        return !startsAsAscii() ? 0 : kept_.empty() ? seen_ : first_;
    }
    // The input's first bytes, up to what UTF-16 detection reads.
    std::span<const std::uint8_t> head() const noexcept { return head_; }

    // The stretches kept, as the verdict weighs them.
    std::span<const std::uint8_t> kept() const noexcept { return kept_; }

    // The verdict on what was given: ASCII when nothing beyond it came.
    Detection detect() const;

private:
    void addStretch(std::span<const std::uint8_t> bytes);
    bool startsAsAscii() const noexcept;

    std::size_t limit_;
    std::vector<std::uint8_t> kept_;
    std::vector<std::uint8_t> head_;
    std::uint64_t seen_ = 0;
    std::uint64_t first_ = 0;
    std::uint64_t keptUpTo_ = 0; // where the last kept stretch ends
    std::uint64_t controls_ = 0;
    bool nul_ = false;
};

} // namespace qts
