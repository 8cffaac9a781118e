#pragma once

#include "codepages/RepairKernel.h"
#include "codepages/Transcoder.h"
#include "conversion/DataPath.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace qts {

// Why the repair of an input stopped.
enum class RepairStopKind : std::uint8_t {
    Transcode, // the conversion of the restored text from its page to the target
    NotUndone, // bytes the chain cannot have made: this part of the input took another road
    Lost,      // --strict: a character the chain lost
};

struct RepairStop {
    RepairStopKind kind;
    TranscodeFaultKind transcodeKind = TranscodeFaultKind::Unmappable; // with Transcode
    char32_t character = 0;                                             // with Transcode
};

// The repair of a decided chain as the data path's block transform: each block is undone
// (RepairKernel) into the back of the output buffer, then converted from the chain's source
// page to the target by the transcoder into its front. A block carries into the next the
// bytes of a character it cuts, so blocks are undone one after the other.
class RepairTransform final : public BlockTransform {
public:
    RepairTransform(const RepairKernel& kernel, const Transcoder& transcoder, bool strict) noexcept
        : kernel_(kernel), transcoder_(transcoder), strict_(strict) {}

    bool sameLength() const noexcept override { return false; }
    std::size_t maxOutput(std::size_t inputBytes) const noexcept override {
        return transcoder_.maxOutputSize(inputBytes) + inputBytes;
    }
    bool carriesTail() const noexcept override { return true; }

    TransformResult transform(std::uint32_t tag, std::span<std::uint8_t> input, bool last,
                              std::span<std::uint8_t> output) const override;

    // The same on the calling thread, for a block whose undone text goes to `output`'s front.
    // `starts`: no byte of the stream has been converted yet.
    struct Block {
        TransformResult result;
        std::uint64_t lookAlikes;
        std::uint64_t lost;
    };
    Block repairBlock(std::span<const std::uint8_t> input, bool last, std::span<std::uint8_t> output,
                      bool starts) const noexcept;

    // Counts over the blocks transformed so far.
    std::uint64_t lookAlikes() const noexcept { return lookAlikes_.load(std::memory_order_relaxed); }
    std::uint64_t lost() const noexcept { return lost_.load(std::memory_order_relaxed); }

    // A fault reported as its code, back in the repair's terms.
    static RepairStop stopOf(int code) noexcept;

private:
    const RepairKernel& kernel_;
    const Transcoder& transcoder_;
    bool strict_;
    mutable std::atomic<std::uint64_t> lookAlikes_{0};
    mutable std::atomic<std::uint64_t> lost_{0};
    mutable std::atomic<bool> started_{false};
};

} // namespace qts
