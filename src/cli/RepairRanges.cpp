#include "cli/RepairRanges.h"

#include "posix/SignalsHeld.h"
#include "posix/SmallStackThread.h"
#include "posix/Transfer.h"
#include "posix/UsableCpus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>

namespace qts {

namespace {

// The bytes around a nominal edge looked at for a sure place, and the grid the windows lie
// on: the same window is looked at for whichever range it ends or begins.
constexpr std::int64_t window = BlockTransform::maxLookbehind;

// How often the calling flow, once it has no range left to undo, shows the progress.
constexpr std::chrono::milliseconds progressEvery{50};

} // namespace

RepairRanges::RepairRanges(unsigned threads) : RepairRanges(threads, Sizes{}) {}

RepairRanges::RepairRanges(unsigned threads, Sizes sizes)
    : threads_(threads != 0 ? threads : std::clamp(usableCpus(), 1u, maxThreads)),
      sizes_{sizes.range, std::max(sizes.part, static_cast<std::size_t>(window))} {}

std::optional<RepairRanges::Outcome> RepairRanges::run(const RepairKernel& kernel, const RepairTransform& transform,
                                                       int inputFd, std::int64_t offset, std::int64_t length,
                                                       int outputFd, std::int64_t reserve,
                                                       const std::function<void(std::int64_t)>& progress) {
    kernel_ = &kernel;
    transform_ = &transform;
    inputFd_ = inputFd;
    outputFd_ = outputFd;
    begin_ = offset;
    end_ = offset + length;
    progress_ = &progress;
    // Several ranges a thread, so a thread the scheduler keeps waiting holds up little.
    const std::int64_t even = length / (4 * static_cast<std::int64_t>(threads_));
    const auto partBytes = static_cast<std::int64_t>(sizes_.part);
    rangeLength_ = std::max(partBytes, std::min(sizes_.range, even)) / window * window;
    const auto count = static_cast<std::size_t>((length + rangeLength_ - 1) / rangeLength_);
    const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(threads_, count));
    const std::size_t capacity = transform.roomFor(static_cast<std::size_t>(rangeLength_)) + transform.roomFor(sizes_.part);
    std::vector<BlockBuffer> inputs;
    try {
        buffers_.clear();
        buffers_.resize(std::min<std::size_t>(count, 2 * threads));
        for (Buffer& buffer : buffers_) buffer.bytes = BlockBuffer(capacity);
        for (unsigned k = 0; k < threads; ++k) inputs.emplace_back(sizes_.part);
        ranges_.assign(count, Range{});
    } catch (const std::bad_alloc&) {
        buffers_.clear();
        ranges_.clear();
        return std::nullopt;
    }
    findEdges(inputs.front());
    nextClaim_ = writeTurn_ = 0;
    endRange_ = count;
    stopAt_.store(count, std::memory_order_relaxed);
    writing_ = false;
    written_ = 0;
    if (reserve > 0) {
        const std::int64_t at = ::lseek(outputFd, 0, SEEK_CUR);
        const SignalsHeld held(writeSignals());
        if (at >= 0 && reserve > at && ::fallocate(outputFd, FALLOC_FL_KEEP_SIZE, at, reserve - at) != 0)
            held.discardRaisedBy(errno);
    }
    {
        std::vector<SmallStackThread> helpers;
        for (unsigned k = 1; k < threads; ++k) {
            try {
                helpers.emplace_back([this, &inputs, k](std::stop_token) { work(false, inputs[k]); },
                                     DataPath::workerStackBytes);
            } catch (const std::system_error&) {
                break; // no room for another thread: those that started do its work
            }
        }
        work(true, inputs.front());
    }

    Outcome outcome;
    for (std::size_t k = 0; k < writeTurn_; ++k) {
        const Range& range = ranges_[k];
        outcome.lookAlikes += range.lookAlikes;
        outcome.lost += range.lost;
        outcome.done = range.end - begin_;
        if (range.failure != BlockOutcome::Failure::None) {
            outcome.failure = range.failure;
            outcome.error = range.error;
            outcome.faultOffset = range.faultOffset;
            break;
        }
    }
    // What the reserve left past the target's end goes back.
    if (reserve > 0) {
        struct stat status {};
        if (::fstat(outputFd, &status) == 0 && status.st_size < reserve)
            while (::ftruncate(outputFd, status.st_size) != 0 && errno == EINTR) {}
    }
    buffers_.clear();
    return outcome;
}

void RepairRanges::findEdges(BlockBuffer& input) {
    // Range k begins at the last sure place in the first window holding one from the window
    // before its nominal start on, up to the window before the next range's: past that the
    // windows are the next range's too, so it begins where that one does.
    const std::size_t count = ranges_.size();
    std::vector<std::int64_t> found(count + 1, -1);
    found[0] = begin_;
    found[count] = end_;
    for (std::size_t k = 1; k < count; ++k) {
        const std::int64_t last = k + 1 < count ? begin_ + static_cast<std::int64_t>(k + 1) * rangeLength_ - window
                                                : end_;
        for (std::int64_t at = begin_ + static_cast<std::int64_t>(k) * rangeLength_ - window;
             at < last && found[k] < 0; at += window) {
            const auto want = static_cast<std::size_t>(std::min(window, end_ - at));
            const Transfer got = readAll(inputFd_, input.first(want), at);
            // A window that cannot be read ends the edges: the range before reads on to the
            // end and meets the failure itself.
            if (!got.complete(want)) {
                for (std::size_t rest = k; rest < count; ++rest) found[rest] = end_;
                break;
            }
            if (const auto place = kernel_->lastSurePlace(input.first(want)))
                found[k] = at + static_cast<std::int64_t>(*place);
        }
    }
    for (std::size_t k = count; k-- > 1;)
        if (found[k] < 0) found[k] = found[k + 1];
    for (std::size_t k = 0; k < count; ++k) {
        ranges_[k].begin = found[k];
        ranges_[k].end = found[k + 1];
    }
}

void RepairRanges::work(bool main, BlockBuffer& input) {
    std::unique_lock lock(mutex_);
    const auto show = [&] {
        if (!main || !*progress_) return;
        const std::int64_t written = written_;
        lock.unlock();
        (*progress_)(written);
        lock.lock();
    };
    for (;;) {
        writeInTurn(main, lock);
        if (nextClaim_ >= endRange_) break;
        const auto free = std::find_if(buffers_.begin(), buffers_.end(), [](const Buffer& b) { return b.free; });
        if (free == buffers_.end()) {
            // Every buffer holds a range waiting for its write: that of the range to write
            // next is being undone, and its thread writes them.
            wake_.wait_for(lock, progressEvery);
            show();
            continue;
        }
        const std::size_t index = nextClaim_++;
        Range& range = ranges_[index];
        free->free = false;
        range.buffer = static_cast<std::size_t>(free - buffers_.begin());
        range.state = Range::State::Undoing;
        lock.unlock();
        undoRange(main, index, *free, input, range);
        lock.lock();
        range.state = Range::State::Undone;
        if (range.failure != BlockOutcome::Failure::None && index < endRange_) {
            endRange_ = index + 1;
            stopAt_.store(endRange_, std::memory_order_relaxed);
        }
        if (index >= endRange_) buffers_[range.buffer].free = true;
        wake_.notify_all();
        show();
    }
    if (!main) return;
    // The calling flow returns once every range to write is written: by itself where the
    // thread that undid the next has gone.
    while (writeTurn_ < endRange_ || writing_) {
        writeInTurn(main, lock);
        if (writeTurn_ >= endRange_ && !writing_) break;
        wake_.wait_for(lock, progressEvery);
        show();
    }
}

void RepairRanges::undoRange(bool main, std::size_t index, Buffer& buffer, BlockBuffer& input, Range& range) {
    const std::span<std::uint8_t> out = buffer.bytes.first(buffer.bytes.size());
    std::size_t used = 0;
    std::int64_t at = range.begin;
    std::int64_t to = range.end;
    while (at < to) {
        // A range before this one stopped: nothing of this one is written.
        if (stopAt_.load(std::memory_order_relaxed) <= index) break;
        auto want = static_cast<std::size_t>(std::min(static_cast<std::int64_t>(sizes_.part), to - at));
        const Transfer got = readAll(inputFd_, input.first(want), at);
        if (got.error != 0) {
            range.failure = BlockOutcome::Failure::Read;
            range.error = got.error;
            to = at;
            break;
        }
        if (!got.complete(want)) {
            // Another program cut the input short: what it still holds ends the text.
            range.failure = BlockOutcome::Failure::SourceEnded;
            want = got.done;
            to = at + static_cast<std::int64_t>(want);
        }
        const std::span<std::uint8_t> bytes = input.first(want);
        // Up to the last sure place near the part's end, where it ends as the text does; with
        // none there, the whole part, whose cut character goes on into the next part (at most
        // maxCarry bytes of a part of many times that: it always moves on).
        std::size_t cut = want;
        bool ends = true;
        if (at + static_cast<std::int64_t>(want) < to) {
            const std::size_t from = want - static_cast<std::size_t>(window);
            const auto place = kernel_->lastSurePlace(bytes.subspan(from));
            ends = place && from + *place > 0;
            if (ends) cut = from + *place;
        }
        // A range that runs on far past its nominal length (no sure place near an edge) sends
        // out what it holds, in its turn, when its buffer has no room for the next part.
        if (used + transform_->roomFor(cut) > out.size()) {
            if (!writeEarly(main, index, out.first(used), range)) break;
            used = 0;
        }
        const RepairTransform::Block block =
            transform_->repairBlock(bytes.first(cut), ends, out.subspan(used, transform_->roomFor(cut)), at == begin_);
        used += block.result.produced;
        range.lookAlikes += block.lookAlikes;
        range.lost += block.lost;
        if (block.result.fault != 0) {
            range.failure = BlockOutcome::Failure::Transform;
            range.error = block.result.fault;
            range.faultOffset = at + static_cast<std::int64_t>(block.result.faultAt);
            to = range.faultOffset;
            break;
        }
        at += static_cast<std::int64_t>(cut - block.result.carried);
    }
    range.produced = used;
    range.end = range.failure == BlockOutcome::Failure::None ? at : to;
}

Transfer RepairRanges::writeOut(bool main, std::span<const std::uint8_t> bytes) const {
    const std::optional<SignalsHeld> held =
        main ? std::optional<SignalsHeld>(std::in_place, writeSignals()) : std::nullopt;
    Transfer put;
    // In pieces of a part: one write of many MiB costs the kernel several times as much.
    while (put.done < bytes.size()) {
        const auto rest = bytes.subspan(put.done, std::min(sizes_.part, bytes.size() - put.done));
        const Transfer moved = writeAll(outputFd_, rest, std::nullopt);
        put.done += moved.done;
        put.error = moved.error;
        if (!moved.complete(rest.size())) break;
    }
    // A worker holds the signal for good: taken away, so the calling flow raises it again.
    if (held) held->discardRaisedBy(put.error);
    else discardSignalRaisedBy(put.error);
    return put;
}

bool RepairRanges::writeEarly(bool main, std::size_t index, std::span<const std::uint8_t> bytes, Range& range) {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return (writeTurn_ == index && !writing_) || endRange_ <= index; });
    if (endRange_ <= index) return false;
    writing_ = true;
    lock.unlock();
    const Transfer put = writeOut(main, bytes);
    lock.lock();
    writing_ = false;
    if (put.complete(bytes.size())) return true;
    range.failure = BlockOutcome::Failure::Write;
    range.error = put.error;
    return false;
}

void RepairRanges::writeInTurn(bool main, std::unique_lock<std::mutex>& lock) {
    while (!writing_ && writeTurn_ < endRange_ && ranges_[writeTurn_].state == Range::State::Undone) {
        Range& range = ranges_[writeTurn_];
        writing_ = true;
        lock.unlock();
        const std::span<const std::uint8_t> bytes = buffers_[range.buffer].bytes.first(range.produced);
        const Transfer put = writeOut(main, bytes);
        lock.lock();
        writing_ = false;
        if (!put.complete(bytes.size())) {
            range.failure = BlockOutcome::Failure::Write;
            range.error = put.error;
        }
        if (range.failure != BlockOutcome::Failure::None) {
            endRange_ = writeTurn_ + 1;
            stopAt_.store(endRange_, std::memory_order_relaxed);
        }
        range.state = Range::State::Written;
        buffers_[range.buffer].free = true;
        written_ = range.end - begin_;
        ++writeTurn_;
        wake_.notify_all();
    }
}

} // namespace qts
