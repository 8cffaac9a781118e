#pragma once

#include "codepages/RepairKernel.h"
#include "codepages/Transcoder.h"
#include "conversion/DataPath.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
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
// page to the target by the transcoder into its front.
//
// With a self-synchronising kernel each block looks back across its start for the last
// place where a character surely starts, and undoes from there up to the same place near
// its own end: blocks are then undone side by side, and each character is undone by the one
// block it starts in. Where the bytes looked at hold no such place (a long run of what can
// only be continuations), the block stops at a character boundary of its own undoing with
// the code `resumeCode`: the run is to go on from there. Any other kernel carries into the
// next block the bytes of a character it cuts, so blocks are undone one after the other.
class RepairTransform final : public BlockTransform {
public:
    RepairTransform(const RepairKernel& kernel, const Transcoder& transcoder, bool strict) noexcept
        : kernel_(kernel), transcoder_(transcoder), strict_(strict) {}

    bool sameLength() const noexcept override { return false; }
    std::size_t maxOutput(std::size_t inputBytes) const noexcept override {
        return transcoder_.maxOutputSize(inputBytes) + inputBytes;
    }
    // The output room repairBlock needs for `inputBytes`: into the chain's own source page the
    // undone text alone, which a self-synchronising kernel never makes longer than the damaged.
    std::size_t roomFor(std::size_t inputBytes) const noexcept {
        return kernel_.selfSynchronising() && transcoder_.rule().from == transcoder_.rule().to ? inputBytes
                                                                                             : maxOutput(inputBytes);
    }
    bool carriesTail() const noexcept override { return !kernel_.selfSynchronising(); }
    std::size_t lookbehind() const noexcept override {
        return kernel_.selfSynchronising() ? BlockTransform::maxLookbehind : 0;
    }

    TransformResult transform(std::uint32_t tag, std::span<std::uint8_t> input, bool last,
                              std::span<std::uint8_t> output) const override;
    TransformResult transformSeeing(std::uint32_t tag, std::span<std::uint8_t> input, std::size_t behind,
                                    std::int64_t offset, bool last, std::span<std::uint8_t> output) const override;

    // The fault code of a block that stopped for want of a sure place near its end, at a
    // character boundary (`faultAt`): not a fault of the text.
    static constexpr int resumeCode = 2;
    // The next run goes on from inside the stream: its first block does not start it.
    void resumeInside() noexcept { inside_ = true; }

    // The same on the calling thread, for a block whose undone text goes to `output`'s front.
    // `starts`: no byte of the stream has been converted yet.
    struct Block {
        TransformResult result;
        std::uint64_t lookAlikes;
        std::uint64_t lost;
    };
    Block repairBlock(std::span<const std::uint8_t> input, bool last, std::span<std::uint8_t> output,
                      bool starts) const noexcept;

    // Counts over the blocks transformed so far one after the other.
    std::uint64_t lookAlikes() const noexcept { return lookAlikes_.load(std::memory_order_relaxed); }
    std::uint64_t lost() const noexcept { return lost_.load(std::memory_order_relaxed); }

    // Of blocks transformed side by side: the counts of the one whose own bytes start at
    // source offset `offset`, taken once it is written (blocks transformed and never written
    // count nothing); `forgetCounts` drops those of blocks never taken.
    struct Counts {
        std::uint64_t lookAlikes = 0;
        std::uint64_t lost = 0;
    };
    Counts takeCounts(std::int64_t offset) const;
    void forgetCounts() const;

    // A fault reported as its code, back in the repair's terms.
    static RepairStop stopOf(int code) noexcept;

private:
    const RepairKernel& kernel_;
    const Transcoder& transcoder_;
    bool strict_;
    mutable std::atomic<std::uint64_t> lookAlikes_{0};
    mutable std::atomic<std::uint64_t> lost_{0};
    mutable std::atomic<bool> started_{false};
    bool inside_ = false;
    mutable std::mutex countsLock_;
    mutable std::map<std::int64_t, Counts> counts_;
};

} // namespace qts
