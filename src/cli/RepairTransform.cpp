#include "cli/RepairTransform.h"

namespace qts {

namespace {

// A fault travels through the data path as one int that is never 0: the character above the
// kind of stop and the kind of the transcoder's fault.
int codeOf(const RepairStop& stop) noexcept {
    return static_cast<int>((static_cast<std::uint32_t>(stop.character) << 5) |
                            (static_cast<std::uint32_t>(stop.transcodeKind) << 3) |
                            (static_cast<std::uint32_t>(stop.kind) << 1) | 1u);
}

// What undoing leaves for the data path: its fault, or the bytes to carry into the next block.
void settle(TransformResult& result, const UndoResult& undone, std::size_t inputSize, bool last) noexcept {
    if (undone.fault) {
        result.fault =
            codeOf({*undone.fault == UndoFault::Lost ? RepairStopKind::Lost : RepairStopKind::NotUndone});
        result.faultAt = undone.faultAt;
    } else if (!last) {
        result.carried = inputSize - undone.consumed;
    }
}

} // namespace

RepairStop RepairTransform::stopOf(int code) noexcept {
    const auto bits = static_cast<std::uint32_t>(code);
    return {static_cast<RepairStopKind>((bits >> 1) & 3u), static_cast<TranscodeFaultKind>((bits >> 3) & 3u),
            static_cast<char32_t>(bits >> 5)};
}

RepairTransform::Block RepairTransform::repairBlock(std::span<const std::uint8_t> input, bool last,
                                                    std::span<std::uint8_t> output, bool starts) const noexcept {
    Block block{};
    if (transcoder_.rule().from == transcoder_.rule().to) {
        // Into the chain's own source page: what is undone is checked already (whole
        // characters of the page), and goes to the output as it is.
        const UndoResult undone = kernel_.undo(input, output, last, strict_);
        block.result.produced = undone.produced;
        block.lost = undone.lost;
        settle(block.result, undone, input.size(), last);
        return block;
    }
    const std::size_t front = transcoder_.maxOutputSize(input.size());
    const std::span<std::uint8_t> restored = output.subspan(front, input.size());
    const UndoResult undone = kernel_.undo(input, restored, last, strict_);
    // What was undone is whole characters: the transcoder has nothing to wait for. (A
    // combining mark at the start of the next block is not composed with a letter before it.)
    const BlockResult converted =
        transcoder_.convert(restored.first(undone.produced), output.first(front), BlockPlace{starts, true});
    block.result.produced = converted.produced;
    block.lookAlikes = converted.lookAlikes;
    block.lost = undone.lost;
    if (converted.fault) {
        // Where the character lies in the input: undone again up to it.
        const UndoResult upTo = kernel_.undo(input, restored, last, strict_, converted.fault->offset);
        block.result.fault =
            codeOf({RepairStopKind::Transcode, converted.fault->kind, converted.fault->character});
        block.result.faultAt = upTo.consumed;
    } else {
        settle(block.result, undone, input.size(), last);
    }
    return block;
}

TransformResult RepairTransform::transform(std::uint32_t, std::span<std::uint8_t> input, bool last,
                                           std::span<std::uint8_t> output) const {
    const Block block = repairBlock(input, last, output, !started_.load(std::memory_order_relaxed));
    if (block.result.produced > 0 || block.result.carried < input.size()) started_.store(true, std::memory_order_relaxed);
    lookAlikes_.fetch_add(block.lookAlikes, std::memory_order_relaxed);
    lost_.fetch_add(block.lost, std::memory_order_relaxed);
    return block.result;
}

TransformResult RepairTransform::transformSeeing(std::uint32_t, std::span<std::uint8_t> input, std::size_t behind,
                                                 std::int64_t offset, bool last,
                                                 std::span<std::uint8_t> output) const {
    // The block before undid up to the last sure place in the bytes this one looks back at:
    // from there on the characters are this block's.
    std::size_t from = 0;
    if (behind > 0) {
        const std::optional<std::size_t> place = kernel_.lastSurePlace(input.first(behind));
        // No such place: the block before stopped short of these bytes, and nothing of this
        // block is written.
        if (!place) return {0, 0, resumeCode, 0};
        from = *place;
    }
    // Up to the same place the block after finds, in the same bytes: the last `lookbehind()`
    // of this block's input.
    std::size_t to = input.size();
    bool sure = true;
    if (!last) {
        const std::size_t window = input.size() > lookbehind() ? input.size() - lookbehind() : 0;
        const std::optional<std::size_t> place = kernel_.lastSurePlace(input.subspan(window));
        sure = place && window + *place >= from;
        if (sure) to = window + *place;
    }
    // A part that ends at a sure place ends as the stream does: a character it leaves
    // waiting for continuations is complete there or a fault, as undoing all at once finds.
    const Block block =
        repairBlock(input.subspan(from, to - from), last || sure, output, behind == 0 && !inside_);
    TransformResult result = block.result;
    if (result.fault != 0) {
        result.faultAt += from;
    } else if (!sure) {
        result.fault = resumeCode;
        result.faultAt = to - result.carried;
        result.carried = 0;
    }
    const std::lock_guard lock(countsLock_);
    counts_[offset] = {block.lookAlikes, block.lost};
    return result;
}

RepairTransform::Counts RepairTransform::takeCounts(std::int64_t offset) const {
    const std::lock_guard lock(countsLock_);
    const auto found = counts_.find(offset);
    if (found == counts_.end()) return {};
    const Counts counts = found->second;
    counts_.erase(found);
    return counts;
}

void RepairTransform::forgetCounts() const {
    const std::lock_guard lock(countsLock_);
    counts_.clear();
}

} // namespace qts
