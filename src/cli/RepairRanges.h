#pragma once

#include "cli/RepairTransform.h"
#include "codepages/RepairKernel.h"
#include "conversion/BlockBuffer.h"
#include "conversion/DataPath.h"
#include "posix/Transfer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace qts {

// The repair of a regular file by a self-synchronising kernel, cut into long ranges that
// threads undo side by side, each range on one thread alone from its first byte to its last:
// on a busy machine a thread that waits for another waits for a CPU too, so the only waits
// are the ranges' writes, in order, one per range.
//
// A range begins at a place where a character surely starts (RepairKernel::lastSurePlace),
// found from the bytes around its nominal start alone, so the range before ends at the same
// place: undoing the whole text at once reaches that place at a character's start, and a
// character left waiting there is complete or a fault, as the part ends as a stream does.
// Inside its range a thread undoes in parts of a block each, ending at such a place where
// the part's end has one, else carrying the bytes of a character cut into the next part:
// the text comes out byte for byte as undoing it in order gives it.
//
// Each range is undone into a buffer of its own; the thread that finds the next range in
// order undone writes it, and any after it that are, at the descriptor's position, as a
// sequential write would. A fault, a failed read or a source that ends early ends its range
// there: what comes before it is written, no later range is. The calling flow undoes ranges
// as the other threads do, and shows the progress between its parts.
class RepairRanges {
public:
    // Threads, the calling flow among them: as many as the CPUs the process may use, at most.
    static constexpr unsigned maxThreads = 16;
    struct Sizes {
        // The input's bytes a range holds at most; fewer where the input is short, so every
        // thread has several, but never fewer than a part.
        std::int64_t range = 8 << 20;
        // The bytes each part of a range reads and each write moves: at least a window of
        // BlockTransform::maxLookbehind.
        std::size_t part = 1 << 20;
    };

    struct Outcome {
        std::int64_t done = 0; // source bytes from the run's start undone and written
        BlockOutcome::Failure failure = BlockOutcome::Failure::None;
        int error = 0;                // Read, Write: errno; Transform: the transform's code
        std::int64_t faultOffset = 0; // Transform: the source offset of the fault
        std::uint64_t lookAlikes = 0;
        std::uint64_t lost = 0;
    };

    // `threads`: 0 for as many as the CPUs the process may use.
    explicit RepairRanges(unsigned threads = 0);
    RepairRanges(unsigned threads, Sizes sizes);

    // Repairs `length` bytes of `inputFd` from `offset` on, into `outputFd` at its position.
    // `progress` is called on the calling flow now and then with the source bytes written so
    // far. Nothing when there is no room for the buffers: nothing is read or written then.
    std::optional<Outcome> run(const RepairKernel& kernel, const RepairTransform& transform, int inputFd,
                               std::int64_t offset, std::int64_t length, int outputFd, std::int64_t reserve,
                               const std::function<void(std::int64_t)>& progress);

private:
    struct Range {
        enum class State { Waiting, Undoing, Undone, Written };
        State state = State::Waiting;
        std::int64_t begin = 0;   // source offsets: where it begins, at a sure place
        std::int64_t end = 0;     // where it ends; once undone, where undoing it ended
        std::size_t buffer = 0;   // the buffer it is undone into
        std::size_t produced = 0; // the bytes it holds there
        BlockOutcome::Failure failure = BlockOutcome::Failure::None;
        int error = 0;
        std::int64_t faultOffset = 0;
        std::uint64_t lookAlikes = 0;
        std::uint64_t lost = 0;
    };
    struct Buffer {
        BlockBuffer bytes{0};
        bool free = true;
    };

    // Where each range begins and ends, found on the calling flow before any thread starts,
    // so the range before and the range after take one answer from the same bytes.
    void findEdges(BlockBuffer& input);
    // Takes ranges until none is left or the run stops; `main`: the calling flow.
    void work(bool main, BlockBuffer& input);
    // Undoes range `index` into `buffer`, reading through `input`; without the lock.
    void undoRange(bool main, std::size_t index, Buffer& buffer, BlockBuffer& input, Range& range);
    // Writes what a range holds before it is undone to its end, once every range before it is
    // written; false when it is not to be written (a range before it stopped) or the write
    // failed (said in `range`). Without the lock.
    bool writeEarly(bool main, std::size_t index, std::span<const std::uint8_t> bytes, Range& range);
    // Writes `bytes` at the descriptor's position; `main`: on the calling flow, which holds
    // the write signals back for the while.
    Transfer writeOut(bool main, std::span<const std::uint8_t> bytes) const;
    // Writes the ranges undone in order from the next to write on, while no other thread
    // does; with the lock, which it lets go around each write.
    void writeInTurn(bool main, std::unique_lock<std::mutex>& lock);

    unsigned threads_;
    Sizes sizes_;

    // The run, set by `run` before any thread starts.
    const RepairKernel* kernel_ = nullptr;
    const RepairTransform* transform_ = nullptr;
    int inputFd_ = -1;
    int outputFd_ = -1;
    std::int64_t begin_ = 0;
    std::int64_t end_ = 0;
    std::int64_t rangeLength_ = 0;
    const std::function<void(std::int64_t)>* progress_ = nullptr;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Range> ranges_;
    std::vector<Buffer> buffers_;
    std::size_t nextClaim_ = 0;
    std::size_t writeTurn_ = 0;
    std::size_t endRange_ = 0; // no range from this one on is undone or written
    std::atomic<std::size_t> stopAt_{0}; // endRange_, read by the threads between parts
    bool writing_ = false;
    std::int64_t written_ = 0; // source bytes of the ranges written
};

} // namespace qts
