#pragma once

#include "codepages/CodePageCharacters.h"
#include "codepages/Transcoder.h"
#include "codepages/Utf16.h"
#include "conversion/DataPath.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace qts {

// A transcoder as the data path's block transform, for one input at a time: the workers
// convert its blocks side by side (one after the other when characters may cross blocks,
// as UTF-8's and UTF-16's do), and the main flow reads the look-alike count once the run is over.
class TranscodeTransform final : public BlockTransform {
public:
    explicit TranscodeTransform(const Transcoder& transcoder) noexcept : transcoder_(transcoder) {}

    bool sameLength() const noexcept override { return transcoder_.sameLength(); }
    std::size_t maxOutput(std::size_t inputBytes) const noexcept override {
        return transcoder_.maxOutputSize(inputBytes);
    }
    // Into UTF-16 as well: its byte order mark goes before the stream's first character.
    bool carriesTail() const noexcept override {
        return !isSingleByte(transcoder_.rule().from) || isUtf16(transcoder_.rule().to);
    }

    TransformResult transform(std::uint32_t tag, std::span<std::uint8_t> input, bool last,
                              std::span<std::uint8_t> output) const override;

    // Characters written as look-alikes in the blocks transformed so far. Blocks read past
    // the end of the input add nothing; blocks past a fault may, but a fault is reported
    // instead of the count.
    std::uint64_t lookAlikes() const noexcept { return lookAlikes_.load(std::memory_order_relaxed); }

    // The fault a transform reported as its code, back in the transcoder's terms; the
    // offset is left to the caller, who has it from the block's outcome.
    static TranscodeFault faultOf(int code) noexcept;

private:
    const Transcoder& transcoder_;
    mutable std::atomic<std::uint64_t> lookAlikes_{0};
    // Until a block has consumed something, a byte order mark may still start the stream.
    // Only blocks transformed one after the other (carriesTail) read and set it.
    mutable std::atomic<bool> started_{false};
    mutable std::atomic<StreamMarks> marks_{};
};

} // namespace qts
