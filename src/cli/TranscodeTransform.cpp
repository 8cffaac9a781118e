/*
 * Runs each block through the transcoder, in place when lengths stay equal, else into the output,
 * and reports what was produced, carried over or at fault. Stream state passes from block to block
 * through atomics.
 */
#include "cli/TranscodeTransform.h"

namespace qts {

namespace {

// A fault travels through the data path as one int that is never 0: the character (at
// most 21 bits) above the kind.
int codeOf(const TranscodeFault& fault) noexcept {
    // Character 416h with kind 1 gives 20B0h | 2 | 1 = 20B3h; faultOf shifts the same fields back
    // out.
    return static_cast<int>((static_cast<std::uint32_t>(fault.character) << 3) |
                            (static_cast<std::uint32_t>(fault.kind) << 1) | 1u);
}

} // namespace

TranscodeFault TranscodeTransform::faultOf(int code) noexcept {
    const auto bits = static_cast<std::uint32_t>(code);
    return {static_cast<TranscodeFaultKind>((bits >> 1) & 3u), 0, static_cast<char32_t>(bits >> 3)};
}

TransformResult TranscodeTransform::transform(std::uint32_t, std::span<std::uint8_t> input,
                                              bool last, std::span<std::uint8_t> output) const {
    TransformResult t;
    BlockResult result{};
    if (transcoder_.sameLength()) {
        result = transcoder_.convertInPlace(input);
        // On a fault only the bytes consumed before the stop count as produced.
        t.produced = result.fault ? result.consumed : input.size();
    } else {
        const bool starts = !started_.load(std::memory_order_relaxed);
        result = transcoder_.convert(input, output,
                                     BlockPlace{starts, last, marks_.load(std::memory_order_relaxed)});
        // A block that consumed nothing leaves the next one still at the stream's start.
        if (result.consumed > 0) started_.store(true, std::memory_order_relaxed);
        marks_.store(result.marks, std::memory_order_relaxed);
        t.produced = result.produced;
        // Unconsumed bytes are carried only when another block follows and nothing failed.
        if (!result.fault && !last && carriesTail()) t.carried = input.size() - result.consumed;
    }
    lookAlikes_.fetch_add(result.lookAlikes, std::memory_order_relaxed);
    if (result.fault) {
        t.fault = codeOf(*result.fault);
        t.faultAt = result.fault->offset;
    }
    return t;
}

} // namespace qts
