#pragma once

#include "cli/ByteSink.h"
#include "cli/Progress.h"
#include "cli/RepairRanges.h"
#include "cli/RepairTransform.h"
#include "codepages/RepairKernel.h"
#include "codepages/Transcoder.h"
#include "conversion/BlockBuffer.h"
#include "conversion/DataPath.h"
#include "files/InputFile.h"

#include <cstdint>
#include <optional>
#include <span>

namespace qts {

// Where the repair of an input stopped, with its place in the input.
struct RepairFault {
    RepairStop stop;
    std::uint64_t offset; // bytes from the start of the input
    std::uint64_t line;
    std::uint64_t column;
};

struct RepairOutcome {
    std::uint64_t bytesRead = 0;
    std::uint64_t lookAlikes = 0;
    std::uint64_t lost = 0; // characters the chain lost, written as "?"
    std::optional<RepairFault> fault;
};

// Repairs one input after another: undoes the decided chain and converts the text it gives
// back from the chain's source page to the target, in blocks of 256 KiB (1 MiB on the
// workers). A regular file of more than one block going to a descriptor runs on threads:
// with a self-synchronising kernel (a block finds its first character itself) into a
// regular file, in long ranges side by side, each on one thread alone (RepairRanges);
// otherwise on the data path's workers, each block read and written on a worker, side by
// side for a self-synchronising kernel, else undone one after the other (a block hands the
// next the bytes of a character it cuts); anything else in sequence on the calling thread.
// What was converted before a fault is written; file failures throw FileFailure.
class RepairConversion {
public:
    static constexpr std::size_t blockSize = DataPath::defaultBlockSize;
    // Workers of the data path: as many as there are CPUs, at least two, at most this many.
    static constexpr unsigned maxWorkers = 8;
    // Their blocks: every block waits for the one before it to be written, and on a busy
    // machine each such hand-over may wait for a CPU; larger blocks, fewer waits.
    static constexpr std::size_t workerBlockSize = 1 << 20;

    // `alreadyRead`: the input's first bytes, taken from it before (by detection); they come
    // first. `strict`: a lost character stops the repair.
    RepairOutcome run(const RepairKernel& kernel, const Transcoder& transcoder, bool strict, InputFile& input,
                      std::span<const std::uint8_t> alreadyRead, ByteSink& sink, Progress& progress);

private:
    RepairOutcome runSequential(const RepairTransform& transform, InputFile& input,
                                std::span<const std::uint8_t> alreadyRead, ByteSink& sink, Progress& progress);
    RepairOutcome runOnWorkers(const RepairKernel& kernel, RepairTransform& transform, InputFile& input,
                               const OutputDescriptor& output, Progress& progress);
    // The same in long ranges side by side (RepairRanges); nothing when there is no room for
    // their buffers, and nothing was read or written.
    std::optional<RepairOutcome> runInRanges(const RepairKernel& kernel, const RepairTransform& transform,
                                             InputFile& input, const OutputDescriptor& output, Progress& progress);
    // The line and column of `offset` of the input, counted over what comes before it.
    RepairFault faultAt(const InputFile& input, std::uint64_t offset, const RepairStop& stop);

    bool utf8Input_ = false; // the damaged text is UTF-8: columns count its characters
    std::optional<BlockBuffer> in_; // made for the first input repaired
    std::optional<BlockBuffer> out_;
    std::size_t outSize_ = 0;
    std::optional<DataPath> path_;
    std::optional<RepairRanges> ranges_;
};

} // namespace qts
