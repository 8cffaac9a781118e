#pragma once

#include "conversion/BlockBuffer.h"
#include "conversion/IdleCpus.h"
#include "posix/SmallStackThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace qts {

// Where a run of the data path reads. A positioned source is read with pread at each
// block's own offset, by several workers at once; any other (a pipe, a terminal) with read,
// one block after the other in their order.
struct DataSource {
    int fd = -1;
    bool positioned = true;
};

// Where a run writes, always in block order, each block after the one before it is
// written. A positioned target is written with pwrite from `DataPath::start`'s target
// offset on, output after output (a same-length transform writes at the source's offsets);
// any other with write, appended.
//
// `reserve`: for a regular file, the offset up to which the file system is asked to
// allocate the target's blocks before the first write (fallocate, the size kept), so the
// writes need not allocate page after page: about a fifth of a new target's time. Where it
// cannot, nothing changes; a failure still comes from the write that meets it. What a run
// leaves reserved past the target's end (it ended early, or its result came out shorter
// than the reserve) is given back when it ends.
struct DataTarget {
    int fd = -1;
    bool positioned = true;
    std::int64_t reserve = 0;
};

// What a transform made of one block.
struct TransformResult {
    std::size_t produced = 0; // output bytes; a same-length transform produces its input
    // Trailing input bytes not transformed, handed to the next block in front of its own
    // (an incomplete character, say); at most BlockTransform::maxCarry. 0 on the last block.
    std::size_t carried = 0;
    int fault = 0;            // not 0: the input at `faultAt` cannot be transformed; the
    std::size_t faultAt = 0;  // output holds what comes before it, and the run stops there
};

// The caller's transform of one block. It runs on the workers, on several blocks at once:
// `transform` must be safe to call concurrently (const, no shared state), and must not
// throw: what it cannot transform it reports as a fault.
class BlockTransform {
public:
    // The start of a UTF-8 character takes 3; a character of a repaired text, cut inside the
    // codewords of its bytes (codepages/RepairKernel), up to four times the longest of them.
    static constexpr std::size_t maxCarry = 64;

    virtual ~BlockTransform() = default;

    // True: the output is the input, changed in place, of the same length (the target may
    // then be the source itself). False: `transform` writes into the output span, at most
    // `maxOutput(input.size())` bytes.
    virtual bool sameLength() const noexcept = 0;
    virtual std::size_t maxOutput(std::size_t inputBytes) const noexcept { return inputBytes; }
    // True when blocks may carry bytes into the next: each block is then transformed after
    // the one before it (the reads and writes of the blocks still overlap).
    virtual bool carriesTail() const noexcept { return false; }

    // `tag`: what the main flow confirmed the block with (the interactive run's mode).
    // `input`: the bytes carried from the block before, then the block's own. `last`: the
    // source ends with this block (an open-ended run only).
    virtual TransformResult transform(std::uint32_t tag, std::span<std::uint8_t> input, bool last,
                                      std::span<std::uint8_t> output) const = 0;

    // Bytes before its own that a block is shown, not its to transform (at most
    // maxLookbehind): a transform that finds where its first whole character lies by looking
    // back across its start needs no tail from the block before, and its blocks are
    // transformed side by side. It is then called through `transformSeeing`, carries
    // nothing, writes into the output span, and reads from a positioned source.
    static constexpr std::size_t maxLookbehind = 2048;
    virtual std::size_t lookbehind() const noexcept { return 0; }
    // `input`: the `behind` bytes before the block (fewer near the run's start, none on its
    // first block), then its own, from source offset `offset` on; `faultAt` counts from the
    // input's start.
    virtual TransformResult transformSeeing(std::uint32_t tag, std::span<std::uint8_t> input, std::size_t behind,
                                            std::int64_t offset, bool last, std::span<std::uint8_t> output) const {
        static_cast<void>(offset);
        const TransformResult result = transform(tag, input.subspan(behind), last, output);
        return {result.produced, result.carried, result.fault, result.faultAt + behind};
    }
};

// What became of one block, delivered to the main flow in block order.
struct BlockOutcome {
    enum class Failure {
        None,
        Read,        // the read failed with `error` (errno) after `read` bytes
        Write,       // the write failed with `error` (errno; 0: it moved nothing) after `written`
        SourceEnded, // a run of known length met the end of the source after `read` bytes
        Transform,   // the transform's fault `error` at source offset `faultOffset`
        Broken,      // the break notice came while the block waited for a device
    };

    std::int64_t block = 0;        // 0-based number in the run
    std::int64_t sourceOffset = 0; // of the block's first byte
    std::size_t read = 0;          // source bytes the block read
    std::size_t written = 0;       // target bytes written for it
    bool endOfSource = false;      // an open-ended run: the source ended in this block
    Failure failure = Failure::None;
    int error = 0;
    std::int64_t faultOffset = 0;
};

// The conversion's data path: a few workers, each reading, transforming and writing whole
// blocks, so every copy of a block is made on the core that transforms it. The main flow
// starts a run, confirms each block with its tag, takes the outcomes in order, and may stop
// the run at the next block boundary (a break).
//
// Three ways to drive it:
//  - The tag must follow what the main flow sees between blocks (the interactive run: a
//    mode key pressed once a block's progress is shown switches the next block), and a stop
//    must find the target as the main flow has shown it. The workers write ahead where the
//    target holds nothing; the main flow takes the blocks in order with its tag, shows each,
//    checks the events, takes the next:
//        path.startReadAhead(source, target, transform, offset, length, mode);
//        while (blocks left) { checks...; show(*path.writeNext(mode)); }
//    No block waits long for a hand-over: one written (into content: made) with another tag,
//    or that a worker is slow to finish, the main flow makes itself (see writeNext).
//  - The tag never changes (the command line, into a descriptor that must be written in
//    order): confirm one block ahead, so a block's write follows the one before it at once:
//        bool more = path.confirmNext(0);
//        while (more || path.pending() > 0) {
//            more = more && path.confirmNext(0);
//            if (auto outcome = path.awaitNext()) { ...progress, stop on a failure or the end... }
//        }
//  - The tag never changes and each byte's place in the target is known: runInRanges.
//
// With confirmations, a block is written only once it is confirmed and every block before
// it is written, so its tag is the one the main flow gave it, whatever was read ahead: a
// worker reads and transforms the next blocks with the last tag confirmed, and when a
// block's confirmed tag differs, it is read again from the source (which, in place, it has
// not yet overwritten) and transformed again. Sequential sources and tail-carrying transforms wait for the
// confirmation before transforming instead.
//
// A failed read or write, a source that ends early, a transform's fault: the bytes before
// it are written, its outcome says how many, and no later block is written. Once such an
// outcome (or one with endOfSource, or the last of a run of known length) is taken, the run
// is over and the workers are idle.
//
// Threads: the workers run on small stacks (256 KiB of address space each, not the 8 MiB of
// the stack limit) and block every asynchronous signal for their life (so a write beyond
// the file size limit or into a pipe nobody reads fails with EFBIG or EPIPE instead of
// killing the program, and signal handlers run on the other threads); the descriptors are
// only used by the workers while a run is going on: `stop` or the end of the run leaves
// them idle, so the caller may close the descriptors then. With confirmations, waits spin
// for a few tens of microseconds before they sleep: a block's hand-over is on every block's
// path; so it is in a write-ahead run in order (up to a millisecond, on the block's own
// state), and a write-ahead run into a target that holds nothing never spins. Nothing is
// allocated per block: the buffers are made at `start` when the last run's are too small.
// Every member is called from one flow, the main one. A worker that cannot start (no room
// for a thread, or for its buffers when a run starts) leaves its work to those that did, or
// to the main flow when none did.
class DataPath {
public:
    static constexpr std::size_t defaultBlockSize = 256 * 1024;
    static constexpr std::int64_t untilEnd = -1; // a length: as far as the source goes
    // What a worker's thread needs of stack: it reads, transforms and writes one block.
    static constexpr std::size_t workerStackBytes = 256 * 1024;

    // `workers` threads, as many as can start: with none (0 asked for, or no thread could
    // start under the process's limits) the main flow does each block's work in awaitNext.
    // `cpuToSpare`: whether the machine has a CPU to spare now, asked by the main flow of a
    // run in order now and then (see writeNext); none given: IdleCpus, the machine's own.
    explicit DataPath(unsigned workers = 2, std::size_t blockSize = defaultBlockSize,
                      std::function<bool()> cpuToSpare = {});
    // One worker for each CPU the process may use, `atMost` at most; none where it may use
    // only one (the calling flow then does the work, with no hand-off).
    static unsigned workersFor(unsigned atMost) noexcept;
    DataPath(const DataPath&) = delete;
    DataPath& operator=(const DataPath&) = delete;
    ~DataPath(); // stops a run going on

    // A descriptor that becomes readable, and stays so, once the user asks for the break
    // (-1: none). A non-blocking descriptor that is not ready is waited for in poll beside
    // it, and a wait it ends gives the block the outcome Broken.
    void setBreakNotice(int fd) noexcept { breakNotice_ = fd; }

    std::size_t blockSize() const noexcept { return blockSize_; }
    // The worker threads running; 0 when the main flow does the work.
    unsigned workers() const noexcept { return static_cast<unsigned>(threads_.size()); }

    // A run over `length` source bytes from `sourceOffset` (0-based), or untilEnd; the
    // workers start reading and transforming with `tag` at once. A run still going on is
    // stopped first. `transform` must outlive the run.
    void start(DataSource source, DataTarget target, const BlockTransform& transform,
               std::int64_t sourceOffset, std::int64_t length, std::uint32_t tag,
               std::int64_t targetOffset = -1); // -1: the source offset

    // Confirms the next block with `tag`; false when the run has no further block (its
    // length is reached, the source ended, it failed or was stopped). At most one more block
    // than the workers asked for (at least one) may be confirmed and not yet taken.
    bool confirmNext(std::uint32_t tag);

    // The outcome of the oldest confirmed block not yet taken, once it is written; nothing
    // when no block is confirmed or the run ended before it.
    std::optional<BlockOutcome> awaitNext();

    // Ends the run at the next block boundary: no block whose write has not begun is
    // written; returns once the workers are idle (a read or write under way is waited for:
    // on a pipe, until it moves something). Outcomes of blocks written can still be taken.
    // Does nothing when no run is going on.
    void stop() noexcept;

    // Blocks confirmed and not yet taken.
    std::int64_t pending() const;

    // A run of `length` bytes (known) of a same-length transform that carries nothing, whose
    // blocks the main flow takes one by one with writeNext, each with the tag it gives then.
    // Between positioned descriptors, into a regular target that holds nothing from the
    // run's target offset on, the workers read, transform and write the next blocks ahead
    // with the latest tag, each on its own, in no order, at most `writeAheadBlocks` past
    // the block the main flow takes next: no block waits for another or for the main flow.
    // Into a regular target with content there (not the source itself), the workers read
    // and transform the next blocks, one each, and a worker writes its block only when the
    // main flow takes it, in order: nothing is written past what the main flow has taken,
    // and each copy of a block is still made on one core. Into anything else (a device, the
    // source itself), and in a run of `minBlocksPerRange` blocks or fewer, the main flow
    // makes every block itself. A run still going on is stopped first. `transform` must
    // outlive the run.
    static constexpr std::size_t writeAheadBlocks = 128;
    static constexpr std::int64_t spareLookEvery = 16;
    void startReadAhead(DataSource source, DataTarget target, const BlockTransform& transform,
                        std::int64_t sourceOffset, std::int64_t length, std::uint32_t tag,
                        std::int64_t targetOffset = -1);
    // The next block, transformed with `tag` and written, and its outcome; nothing when the
    // run has no further block (its length is reached, or an outcome with a failure was
    // given). A block a worker wrote with this tag, while the source still holds it, is
    // taken as it is; one written with another tag (the tag changed since), or of which the
    // source has lost a part meanwhile, the main flow makes again itself from the source
    // (never written, since the target is another file). One a worker is still reading is
    // waited for a moment only: a worker the scheduler keeps waiting longer is passed by,
    // the main flow makes the block itself and the worker's is dropped. In order, the block
    // a worker made with this tag is handed to it to write, and its write waited for; one
    // made with another tag the main flow makes itself, as one whose worker does not begin
    // to write it within a moment; after such a late hand-over (a busy machine) the next
    // blocks are the main flow's alone, and the workers rest meanwhile. They rest too, taking
    // no new block, while the machine has no CPU to spare (the main flow asks at the run's
    // start and every `spareLookEvery` blocks): there a hand-over would wait for the
    // scheduler, and the main flow alone is as fast. The main flow's
    // writes hold the write signals back: a write past the file size limit or into a pipe
    // nobody reads gives its errno, as a worker's does. Once the last outcome is given, or
    // at `stop`, the workers are idle and whatever they wrote past the blocks given is cut
    // off: the target then ends where the outcomes say.
    std::optional<BlockOutcome> writeNext(std::uint32_t tag);

    // A run whose tag never changes, of a same-length transform that carries nothing,
    // between positioned descriptors (where each output byte goes is then known before
    // anything is transformed): the bytes are split into contiguous ranges, a few per
    // worker, each taken in turn by a worker that reads, transforms and writes it block
    // after block; no block waits for another or for the main flow. Returns once every range is done.
    // Short work (a few blocks a range) or no worker runs as one range on the main flow.
    //
    // A failure ends its range where it happens, and the ranges after it stop at their next
    // block; ranges before it go on to their ends. The outcome is the failure with the
    // lowest offset: everything before `done` is written, and whatever a later range wrote
    // past it is the caller's to cut off (see RangedOutcome).
    struct RangedOutcome {
        std::int64_t done = 0; // source bytes from the run's start converted and written
        BlockOutcome::Failure failure = BlockOutcome::Failure::None;
        int error = 0;
        std::int64_t faultOffset = 0; // a Transform failure: its source offset
        // Where the first byte past `done` would have gone: the offset to cut the target to
        // when later ranges wrote beyond a failure.
        std::int64_t targetEnd = 0;
        bool wroteBeyond = false; // a range past the failure wrote something
    };
    // `progress`, when given, is called on the main flow now and then while the workers run,
    // with the bytes written so far in all the ranges together.
    static constexpr std::int64_t minBlocksPerRange = 8;
    RangedOutcome runInRanges(DataSource source, DataTarget target, const BlockTransform& transform,
                              std::int64_t sourceOffset, std::int64_t length, std::uint32_t tag,
                              std::int64_t targetOffset = -1,
                              const std::function<void(std::int64_t)>& progress = {});

private:
    struct Worker {
        unsigned index = 0;
        BlockBuffer input{0};
        BlockBuffer output{0};
    };
    // A block of a write-ahead run in the window of blocks past the one the main flow takes
    // next: being read and transformed by a worker (Filling), made and waiting for the main
    // flow's word to be written (Made: a run in order only), written by it (Writing), or
    // written with `tag` (Done).
    struct Slot {
        enum class State { Free, Filling, Made, Writing, Done };
        State state = State::Free;
        bool dropped = false; // Filling, Made: the main flow makes this block itself; the worker not
        bool granted = false; // Made: the main flow takes it now; the worker writes it
        std::int64_t block = -1;
        std::uint32_t tag = 0;
        std::size_t produced = 0; // Made: the bytes to write
        BlockOutcome outcome;
        // Counts the changes of this slot: a wait on it alone spins on this, not on every
        // change of the run.
        std::atomic<std::uint64_t> changes{0};
    };
    // Tells the waiters on `slot`, and every waiter, that it changed.
    void touch(Slot& slot);
    static constexpr std::int64_t none = INT64_MAX;

    void work(Worker& worker);
    // Makes `buffer` hold at least `size` bytes; false when there is no room for it.
    static bool provide(BlockBuffer& buffer, std::size_t size) noexcept;
    // What every kind of run starts from: its files, its transform, and where it reads and
    // writes (the target at the source's offset where `targetOffset` is negative). Called
    // with the lock.
    void takeRun(DataSource source, DataTarget target, const BlockTransform& transform, std::int64_t sourceOffset,
                 std::int64_t length, std::int64_t targetOffset);
    // The worker threads from `first` on end, for want of buffers: the rest do their work.
    // Called without the lock, while no run is going on.
    void retireFrom(std::size_t first) noexcept;
    // Write-ahead: whether a worker may take the next block now, and its work on it (called
    // with the lock, which it lets go around the block's reads, transform and write).
    bool aheadClaimable() const;
    void fillAhead(Worker& worker, std::unique_lock<std::mutex>& lock);
    // Reads block `block` into `data` (a block's room behind the headroom) and transforms it
    // with `tag`; without the lock.
    void makeBlock(std::uint8_t* data, std::int64_t block, std::uint32_t tag, BlockOutcome& outcome,
                   std::size_t& produced) const;
    // Writes what makeBlock made at the block's place; without the lock, with the write
    // signals held when `holdSignals` (the main flow; a worker holds them for good).
    void writeMade(const std::uint8_t* data, std::size_t produced, BlockOutcome& outcome,
                   bool holdSignals) const;
    // Ends a write-ahead run once its workers are idle, the target cut back to the blocks
    // given; with the lock.
    void endReadAhead(std::unique_lock<std::mutex>& lock) noexcept;
    // A run in order: the next block, `block`, written by its worker or by the main flow.
    std::optional<BlockOutcome> writeInOrder(std::int64_t block, std::uint32_t tag,
                                             std::unique_lock<std::mutex>& lock);
    // A run in order: block `block` from its worker's slot when the worker made it with `tag`
    // and writes it at once; false (nothing written) when the main flow must make it itself.
    // `late`: the worker kept the main flow waiting. With the lock.
    bool takeInOrder(std::int64_t block, std::uint32_t tag, BlockOutcome& outcome, bool& late,
                     std::unique_lock<std::mutex>& lock);
    // A run in order whose hand-overs came late: the next blocks are the main flow's alone,
    // for longer each time it happens again; with the lock.
    void handOverLate(std::int64_t block);
    // Whether the machine has a CPU to spare now; on the main flow, without the lock.
    bool cpuToSpare();
    // One range of a ranged run, from its first block to its end or its first failure;
    // called without the lock.
    struct Range {
        std::int64_t begin = 0; // source offsets
        std::int64_t end = 0;
        RangedOutcome outcome;
    };
    void runRange(Worker& worker, Range& range);
    // Without workers: reads, transforms and writes the confirmed blocks up to the next
    // outcome to take, on the calling flow.
    void runOnCaller(std::unique_lock<std::mutex>& lock);
    // One block's way through a worker, step by step.
    struct BlockWork {
        std::int64_t block = 0;
        std::int64_t offset = 0; // in the source
        std::size_t wanted = 0;  // bytes to read
        bool lastByLength = false;
        std::uint8_t* data = nullptr; // the bytes read, behind room for a carried tail
        std::span<std::uint8_t> output;
        BlockOutcome outcome;
        std::size_t carried = 0;        // the tail of the block before, or the bytes looked
                                        // back at, in front of `data`
        std::size_t behind = 0;         // bytes before the block to read in front of `data`
        std::span<std::uint8_t> result; // what is written
    };

    void runBlock(Worker& worker, std::int64_t block, std::unique_lock<std::mutex>& lock);
    BlockWork blockWork(Worker& worker, std::int64_t block) const;
    void readBlock(BlockWork& work) const;
    std::size_t transformBlock(BlockWork& work, std::uint32_t tag) const;
    // The steps taken under `lock`, each false (nothing) when the block is abandoned: read
    // in the source's turn; transformed (returns its tag) once its confirmation or carried
    // tail allows; in its write turn, transformed again when the confirmed tag differs;
    // written and published.
    bool readInTurn(BlockWork& work, std::unique_lock<std::mutex>& lock);
    std::optional<std::uint32_t> transformInTurn(BlockWork& work, std::unique_lock<std::mutex>& lock);
    bool awaitWriteTurn(BlockWork& work, std::uint32_t tag, std::unique_lock<std::mutex>& lock);
    void writeBlock(BlockWork& work, std::unique_lock<std::mutex>& lock);
    bool abandoned(std::int64_t block) const { return block >= haltAt_ || block >= endBlock_; }
    std::int64_t blockCount() const;
    void publish(std::int64_t block, const BlockOutcome& outcome);
    // A run that ends early: the blocks reserved past the target's end go back.
    void releaseReserve() noexcept;
    // Tells every waiter that the shared state changed.
    void changed();
    // Waits, holding `lock` again, until `ready()`: first a short spin where the threads
    // have a CPU each and `spin` allows (a block's hand-over is on the path of every block,
    // and waking a sleeping thread costs as much as copying a sizeable part of a block), then
    // asleep on `wake`.
    template <class Ready>
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, Ready ready,
                   bool spin = true);
    // The same with the spin's length given, spinning until `watched` changes, and ending at
    // `until` at the latest; true when `ready()`.
    template <class Ready>
    bool waitWithin(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, Ready ready,
                    std::chrono::microseconds spinFor, std::chrono::steady_clock::time_point until,
                    const std::atomic<std::uint64_t>& watched);

    const std::size_t blockSize_;
    const std::size_t ring_; // slots of the tag and outcome rings
    const bool spins_;       // waits spin first: every thread may have a CPU of its own
    int breakNotice_ = -1;   // read by the workers only while a run is going on

    mutable std::mutex mutex_;
    std::condition_variable workersWake_;
    std::condition_variable mainWake_;
    std::atomic<std::uint64_t> changes_{0}; // counts the calls of changed()
    bool quit_ = false;
    bool running_ = false;

    // The run, set by start() while the workers are idle.
    DataSource source_;
    DataTarget target_;
    const BlockTransform* transform_ = nullptr;
    std::int64_t sourceOffset_ = 0;
    std::int64_t length_ = 0;
    std::int64_t outputOffset_ = 0; // where the next positioned write goes
    bool reserved_ = false;         // the target's blocks were asked for

    std::int64_t nextClaim_ = 0;   // the next block a worker takes
    std::int64_t readTurn_ = 0;    // sequential source: the next block to read
    std::int64_t carryTurn_ = 0;   // carrying transform: the next block to transform
    std::uint8_t carry_[BlockTransform::maxCarry] = {};
    std::size_t carryLength_ = 0;
    std::int64_t writeTurn_ = 0;   // the next block to write
    bool writing_ = false;         // block writeTurn_ is being written
    std::int64_t confirmed_ = 0;   // blocks confirmed
    std::int64_t awaited_ = 0;     // outcomes taken
    std::int64_t haltAt_ = none;   // no block from this one on is written
    std::int64_t endBlock_ = none; // open-ended run: the first block past the source's end
    std::uint32_t latestTag_ = 0;  // what blocks not yet confirmed are transformed with
    int busy_ = 0;                 // workers inside a block or a range
    // A ranged run: the ranges, the next one a worker takes, and the lowest source offset
    // at which one of them failed (no range writes a block that starts past it).
    std::vector<Range> ranges_;
    std::size_t nextRange_ = 0;
    std::atomic<std::int64_t> rangesStopAt_{none};
    std::atomic<std::int64_t> rangesWritten_{0};
    std::vector<std::uint32_t> tags_;
    std::vector<BlockOutcome> outcomes_;
    // A write-ahead run: the window (empty when the main flow makes every block), the next
    // block a worker takes, the next the main flow gives, the first no worker takes (past a
    // failure, or once the run stops), the target bytes given, and whether the main flow
    // sleeps until a worker is done.
    bool readingAhead_ = false;
    std::vector<Slot> slots_;
    std::size_t window_ = 0;
    std::int64_t aheadClaim_ = 0;
    std::int64_t aheadTaken_ = 0;
    std::int64_t aheadEnd_ = none;
    std::int64_t aheadGiven_ = 0;
    bool mainWaits_ = false;
    // A run in order (into a target with content past the blocks given): the workers read and
    // transform the next blocks, one each, and write one only when the main flow takes it.
    // After a hand-over that came late the blocks before `alone_` are the main flow's alone,
    // `pause_` of them the next time; `onTime_` hand-overs since the last late one.
    bool inOrder_ = false;
    // A run in order: whether the workers take new blocks (the machine had a CPU to spare
    // when the main flow last asked), and the block before which it asks again.
    bool spare_ = true;
    std::int64_t nextSpareLook_ = 0;
    IdleCpus idleCpus_;
    std::function<bool()> cpuToSpare_;
    std::int64_t alone_ = 0;
    std::int64_t pause_ = 0;
    std::int64_t onTime_ = 0;
    Worker mainFlow_; // the main flow's own buffer, for a block it makes itself

    unsigned active_ = 0; // workers with a lower index take part; the others end
    std::vector<Worker> workerState_;
    std::vector<SmallStackThread> threads_; // last: they start after, and stop before, the rest
};

} // namespace qts
