/*
 * Converts one input while undoing its chain of wrong readings, and reports what was read, counted
 * and where it stopped. The run method picks the route: a loop that reads, repairs and writes
 * block by block, or workers for a large input with a known offset and an output descriptor. The
 * worker route first tries long ranges, if the kernel and output allow them, and otherwise feeds
 * blocks through a data path that may be restarted. The routes share the input buffer and the
 * choice of how text positions are counted, both of which run sets up first.
 */
#include "cli/RepairConversion.h"

#include "cli/TextPosition.h"
#include "files/FileFailure.h"
#include "posix/UsableCpus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace qts {

namespace {

constexpr std::size_t carryRoom = BlockTransform::maxCarry;

[[noreturn]] void raiseWriteFailure(int error, const OutputDescriptor& output) {
    // A failure that carries no error number is reported as a full device.
    if (error == 0) error = ENOSPC;
    // The workers hold these signals back; the program meets them as a write of its own
    // would have.
    if (error == EPIPE) ::raise(SIGPIPE);
    if (error == EFBIG) ::raise(SIGXFSZ);
    // Also reached after a raise, when the signal is ignored or its handler returns.
    throw fileFailure(error, FileOperation::Write, output.kind());
}

} // namespace

RepairOutcome RepairConversion::run(const RepairKernel& kernel, const Transcoder& transcoder, bool strict,
                                    InputFile& input, std::span<const std::uint8_t> alreadyRead, ByteSink& sink,
                                    Progress& progress) {
    // Set before either route starts, since both count lines and columns by it; any result page
    // other than UTF-8 is counted as Cp866.
    utf8Input_ = kernel.chain().resultPage() == CodePage::Utf8;
    // One block plus the bytes an earlier block may leave over; the buffer is kept for later
    // inputs.
    if (!in_) in_.emplace(blockSize + carryRoom);
    RepairTransform transform(kernel, transcoder, strict);
    progress.beginInput(input.size() ? std::optional(*input.size()) : std::nullopt);
    // An unknown size counts as 0 and so takes the sequential route. The workers start again from
    // startOffset(), so the bytes in alreadyRead are not passed to them.
    if (sink.descriptor() != nullptr && input.startOffset() >= 0 && input.size().value_or(0) > blockSize &&
        4 * kernel.longestCodeword() <= BlockTransform::maxCarry)
        return runOnWorkers(kernel, transform, input, *sink.descriptor(), progress);
    return runSequential(transform, input, alreadyRead, sink, progress);
}

// Each pass puts new bytes behind those carried over, repairs the lot, writes the result and moves
// the unconsumed tail to the front. The end shows as a read of nothing, so one more pass runs with
// `last` set to finish the carried bytes.
RepairOutcome RepairConversion::runSequential(const RepairTransform& transform, InputFile& input,
                                              std::span<const std::uint8_t> alreadyRead, ByteSink& sink,
                                              Progress& progress) {
    RepairOutcome outcome;
    const auto in = in_->first(in_->size());
    const std::size_t wanted = transform.maxOutput(in.size());
    // Grows when this transform needs more room than the last one did, and is otherwise reused.
    if (!out_ || outSize_ < wanted) {
        outSize_ = wanted;
        out_.emplace(outSize_);
    }
    const auto out = out_->first(outSize_);
    TextPosition position(utf8Input_ ? CodePage::Utf8 : CodePage::Cp866);
    std::size_t carried = 0;
    for (bool starts = true;;) {
        // The bytes detection read first, then the rest of the input.
        std::size_t n = 0;
        if (!alreadyRead.empty()) {
            n = std::min(alreadyRead.size(), blockSize);
            std::memcpy(in.data() + carried, alreadyRead.data(), n);
            alreadyRead = alreadyRead.subspan(n);
        } else {
            n = input.read(in.subspan(carried, blockSize));
        }
        // Bytes from alreadyRead give at least 1 here, so a zero can come only from the input
        // itself.
        const bool last = n == 0;
        const std::size_t held = carried + n;
        const auto block = in.first(held);
        const RepairTransform::Block repaired = transform.repairBlock(block, last, out, starts);
        const TransformResult& result = repaired.result;
        // Written before the fault is looked at, so the text repaired ahead of a fault still
        // reaches the sink.
        sink.write(out.first(result.produced));
        outcome.lookAlikes += repaired.lookAlikes;
        outcome.lost += repaired.lost;
        if (result.fault != 0) {
            const auto at = position.placeIn(block, result.faultAt);
            // The fault's offset counts from the block's first byte, and bytesRead is that byte's
            // place in the input: 1000 consumed before and a fault at 20 give 1020.
            outcome.bytesRead += result.faultAt;
            outcome.fault = RepairFault{RepairTransform::stopOf(result.fault), outcome.bytesRead, at.line, at.column};
            input.standAfter(outcome.bytesRead);
            return outcome;
        }
        // With 5 bytes carried in and 100 read, 105 are held; if 3 are carried on, 102 are
        // consumed. Position and progress move by the consumed bytes alone, so the carried ones
        // are not counted twice.
        const std::size_t consumed = held - result.carried;
        position.pass(block.first(consumed));
        outcome.bytesRead += consumed;
        progress.advance(consumed);
        if (last) return outcome;
        // A pass that consumed nothing leaves the next one still at the start of the text.
        if (consumed > 0) starts = false;
        carried = result.carried;
        // A character longer than the room left to carry it: never one the chain makes.
        if (carried > carryRoom) {
            const auto at = position.placeIn(block.subspan(consumed), 0);
            outcome.fault = RepairFault{{RepairStopKind::NotUndone}, outcome.bytesRead, at.line, at.column};
            input.standAfter(outcome.bytesRead);
            return outcome;
        }
        // The two areas may overlap, hence memmove. The check above guarantees that a full block
        // still fits behind the carried bytes.
        std::memmove(in.data(), in.data() + consumed, carried);
    }
}

// Returns nothing when the ranges decline the job, and the caller then goes on with the data path.
// Otherwise the outcome is final, or a read or write failure is thrown.
std::optional<RepairOutcome> RepairConversion::runInRanges(const RepairKernel& kernel,
                                                          const RepairTransform& transform, InputFile& input,
                                                          const OutputDescriptor& output, Progress& progress) {
    if (!ranges_) ranges_.emplace();
    const std::int64_t start = input.startOffset();
    const std::int64_t at = ::lseek(output.fd(), 0, SEEK_CUR);
    if (at < 0) throw fileFailure(errno, FileOperation::Write, output.kind());
    const auto size = static_cast<std::int64_t>(*input.size());
    std::int64_t shown = 0;
    const std::optional<RepairRanges::Outcome> ranged =
        ranges_->run(kernel, transform, input.fd(), start, size, output.fd(), at + size, [&](std::int64_t written) {
            // The callback receives a running total while progress wants increments, and a total
            // that falls back adds nothing: 100, 300, 250 advance by 100, 200 and 0.
            if (written > shown) progress.advance(static_cast<std::uint64_t>(written - shown));
            shown = std::max(shown, written);
        });
    if (!ranged) return std::nullopt;
    // Adds whatever the callback had not yet reported.
    if (ranged->done > shown) progress.advance(static_cast<std::uint64_t>(ranged->done - shown));
    RepairOutcome outcome;
    outcome.bytesRead = static_cast<std::uint64_t>(ranged->done);
    outcome.lookAlikes = ranged->lookAlikes;
    outcome.lost = ranged->lost;
    switch (ranged->failure) {
    case BlockOutcome::Failure::None:
    case BlockOutcome::Failure::SourceEnded: // another program cut the input short: what it held is
        break;
    case BlockOutcome::Failure::Transform:
        // Only the offset is known here, so the line and column are found by reading the input
        // again.
        outcome.fault = faultAt(input, outcome.bytesRead, RepairTransform::stopOf(ranged->error));
        break;
    case BlockOutcome::Failure::Read:
        throw fileFailure(ranged->error, FileOperation::Read, input.kind());
    case BlockOutcome::Failure::Write:
        raiseWriteFailure(ranged->error, output);
    case BlockOutcome::Failure::Broken:
        throw std::logic_error("a run without a break notice cannot be broken");
    }
    input.standAfter(outcome.bytesRead);
    return outcome;
}

RepairOutcome RepairConversion::runOnWorkers(const RepairKernel& kernel, RepairTransform& transform,
                                             InputFile& input, const OutputDescriptor& output, Progress& progress) {
    // A self-synchronising kernel into a regular file: long ranges side by side.
    if (kernel.selfSynchronising() && output.regular())
        if (std::optional<RepairOutcome> ranged = runInRanges(kernel, transform, input, output, progress))
            return *ranged;
    // At least two workers even on a single CPU, and at most maxWorkers. The path is built once
    // and serves later inputs.
    if (!path_) path_.emplace(std::clamp(usableCpus(), 2u, maxWorkers), workerBlockSize);
    DataPath& path = *path_;
    // Stops the path on every way out, exceptions included: path_ outlives this call, while the
    // transform it was given is a local of run.
    struct Stop {
        DataPath& path;
        ~Stop() { path.stop(); }
    } stop{path};

    const std::int64_t start = input.startOffset();
    RepairOutcome outcome;
    const auto count = [&](std::int64_t offset) {
        const RepairTransform::Counts counts = transform.takeCounts(offset);
        outcome.lookAlikes += counts.lookAlikes;
        outcome.lost += counts.lost;
    };
    std::optional<BlockOutcome> block;
    // One run to the end, or, where a block found no sure place to end at, one more from
    // where it stopped.
    for (std::int64_t from = start;;) {
        // A repaired text is never longer than the damaged one but for look-alikes: as many
        // blocks as the input takes are asked for at once, what is left unused goes back.
        std::int64_t reserve = 0;
        // Stays -1 for an output that is not a regular file; start is then given 0 as the position
        // and no reserve.
        std::int64_t at = -1;
        if (output.regular()) {
            at = ::lseek(output.fd(), 0, SEEK_CUR);
            if (at < 0) throw fileFailure(errno, FileOperation::Write, output.kind());
            // The reserve is an end offset, not a length: with the output at 390 and a run resumed
            // 400 bytes into an input of 1000, it is 390 + 600 = 990.
            reserve = at + static_cast<std::int64_t>(*input.size()) - (from - start);
        }
        transform.forgetCounts();
        path.start({input.fd(), true}, {output.fd(), false, reserve}, transform, from, DataPath::untilEnd, 0,
                   at < 0 ? 0 : at);
        block.reset();
        // Confirmed as many ahead as there are workers: a block's write then waits for the one
        // before it alone, not for the main flow to take that one too.
        const auto ahead = static_cast<std::int64_t>(std::max(path.workers(), 1u));
        // Tops up the confirmed blocks, then takes one result. Once confirmNext refuses, the loop
        // goes on until the pending blocks are drained, or a failure or the end of the source
        // breaks it; `block` keeps that last result for the code below.
        for (bool more = true; more || path.pending() > 0;) {
            while (more && path.pending() < ahead) more = path.confirmNext(0);
            block = path.awaitNext();
            if (!block) break;
            if (block->failure == BlockOutcome::Failure::None) {
                outcome.bytesRead += block->read;
                progress.advance(block->read);
                count(block->sourceOffset);
            }
            if (block->failure != BlockOutcome::Failure::None || block->endOfSource) break;
        }
        // Only the resume code leads to another run. A real fault, an I/O failure or a normal end
        // leaves the loop for the switch below.
        if (!block || block->failure != BlockOutcome::Failure::Transform || block->error != RepairTransform::resumeCode)
            break;
        // What the block undid before it stopped is written and counted.
        count(block->sourceOffset);
        const auto resumeAt = block->faultOffset;
        // Each new run must begin further on than the last, or this loop might not end.
        if (resumeAt <= from) throw std::logic_error("a repair run stopped where it started");
        // Whole blocks are already counted, so only the part of the stopped block before the
        // resume point is added: with start 0, 300 counted and a stop at 420, progress moves by
        // 120.
        progress.advance(static_cast<std::uint64_t>(resumeAt - start) - outcome.bytesRead);
        outcome.bytesRead = static_cast<std::uint64_t>(resumeAt - start);
        transform.resumeInside();
        from = resumeAt;
    }
    if (!block) throw std::logic_error("the data path ended before the input's end");
    switch (block->failure) {
    case BlockOutcome::Failure::None:
        break;
    case BlockOutcome::Failure::Transform: {
        // Offsets from the path are places in the file, while the outcome counts from where the
        // input began: a start of 100 and a fault at 350 give 250.
        const auto offset = static_cast<std::uint64_t>(block->faultOffset - start);
        outcome.bytesRead = offset;
        outcome.lookAlikes += transform.lookAlikes();
        outcome.lost += transform.lost();
        outcome.fault = faultAt(input, offset, RepairTransform::stopOf(block->error));
        input.standAfter(offset);
        return outcome;
    }
    case BlockOutcome::Failure::Read:
        throw fileFailure(block->error, FileOperation::Read, input.kind());
    case BlockOutcome::Failure::Write:
        // Does not fall through, as raiseWriteFailure does not return.
        raiseWriteFailure(block->error, output);
    case BlockOutcome::Failure::SourceEnded:
    case BlockOutcome::Failure::Broken:
        throw std::logic_error("an open-ended run without a break notice cannot end so");
    }
    outcome.lookAlikes += transform.lookAlikes();
    outcome.lost += transform.lost();
    input.standAfter(outcome.bytesRead);
    return outcome;
}

// Finds the line and column of an offset by passing all the input before it through a fresh
// TextPosition. It overwrites in_, and needs an input that pread can read and whose start offset
// is known. pread leaves the descriptor's own offset alone.
RepairFault RepairConversion::faultAt(const InputFile& input, std::uint64_t offset, const RepairStop& stop) {
    TextPosition position(utf8Input_ ? CodePage::Utf8 : CodePage::Cp866);
    const auto in = in_->first(blockSize);
    for (std::uint64_t done = 0; done < offset;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, offset - done));
        const ssize_t got = ::pread(input.fd(), in.data(), want,
                                    static_cast<off_t>(input.startOffset() + static_cast<std::int64_t>(done)));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw fileFailure(errno, FileOperation::Read, input.kind());
        // The file may have become shorter since; the place is then that of its present end, while
        // the reported offset stays as given.
        if (got == 0) break;
        position.pass(in.first(static_cast<std::size_t>(got)));
        done += static_cast<std::uint64_t>(got);
    }
    // Everything before the offset has been passed, so an empty block at 0 gives the place of the
    // fault itself.
    const auto place = position.placeIn({}, 0);
    return RepairFault{stop, offset, place.line, place.column};
}

} // namespace qts
