#include "conversion/DataPath.h"

#include "posix/SignalsHeld.h"
#include "posix/Transfer.h"
#include "posix/UsableCpus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace qts {

namespace {

// Room in front of a block for the bytes carried from the one before; a whole page, so the
// block itself starts on a page boundary as the kernel copies fastest.
constexpr std::size_t headroom = BlockBuffer::alignment;
static_assert(BlockTransform::maxLookbehind <= headroom && BlockTransform::maxCarry <= headroom);

// A block's read and write: at its offset where the file is positioned, else in order.
std::optional<std::int64_t> placed(bool positioned, std::int64_t offset) {
    return positioned ? std::optional(offset) : std::nullopt;
}

// How long a wait spins before it sleeps: longer than a block's hand-over, far shorter than
// a block.
constexpr std::chrono::microseconds spinLimit{50};

// Ranges of a ranged run per worker.
constexpr std::int64_t rangesPerWorker = 4;

// How long the main flow of a write-ahead run waits for a worker that is reading and
// transforming the block it takes next: a block takes about a tenth of this.
constexpr std::chrono::milliseconds patience{1};

// A run in order: a block whose worker keeps the main flow waiting longer than this before it
// begins to write it (a block takes a fifth of it) comes late, and the main flow makes it
// itself; a write under way is waited for. A late hand-over makes the next blocks the main
// flow's alone, first this many, twice as many after each late one that follows, back to the
// first count after this many hand-overs in time.
constexpr std::chrono::microseconds lateAfter{250};
// A hand-over whose write the main flow waited for longer than this (a block's write takes
// a fortieth of it) is late too; and how long it spins on the write before it sleeps.
constexpr std::chrono::milliseconds slowWrite{1};
constexpr std::chrono::milliseconds writeSpin{10};
// How long a worker that made its block spins for the main flow to take it: as long as the
// blocks ahead of it take, several times over.
constexpr std::chrono::microseconds takeSpin{500};
constexpr std::int64_t firstPause = 64;
constexpr std::int64_t longestPause = 4096;
constexpr std::int64_t onTimeToForget = 256;

// How often the main flow of a ranged run wakes to report its progress.
constexpr std::chrono::milliseconds progressInterval{100};

void relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

DataPath::DataPath(unsigned workers, std::size_t blockSize, std::function<bool()> cpuToSpare)
    : blockSize_(blockSize), ring_(2 * std::max(workers, 1u) + 2),
      // A spin only helps while the one it waits for runs on another CPU: where the threads
      // outnumber the CPUs the process may use, the one waited for may be waiting for this
      // CPU, and the wait sleeps at once.
      spins_(workers + 1 <= usableCpus()), tags_(ring_), outcomes_(ring_),
      slots_(writeAheadBlocks), cpuToSpare_(std::move(cpuToSpare)), workerState_(workers) {
    // The workers run with the signals held back (as every helper thread does): their
    // writes fail with EFBIG or EPIPE where the signal would have ended the program.
    threads_.reserve(workers);
    active_ = workers;
    // Each worker's block buffer before its thread, and the main flow's before any: under a
    // limit on memory a thread that started must not leave its buffer without room, nor the
    // main flow its own (the stacks of threads that have ended stay mapped for a while).
    const std::size_t inputSize = headroom + blockSize_;
    mainFlow_.input = BlockBuffer(inputSize);
    try {
        for (unsigned i = 0; i < workers; ++i) {
            Worker& worker = workerState_[i];
            worker.index = i;
            if (!provide(worker.input, inputSize)) break;
            threads_.emplace_back([this, &worker](std::stop_token) { work(worker); },
                                  workerStackBytes);
        }
    } catch (const std::system_error&) {
        // No room for another thread (a limit on processes or on memory): the workers that
        // started do the work, and with none the main flow does it in awaitNext.
    }
    std::lock_guard lock(mutex_);
    active_ = static_cast<unsigned>(threads_.size());
}

unsigned DataPath::workersFor(unsigned atMost) noexcept {
    const unsigned cpus = usableCpus();
    return cpus > 1 ? std::min(cpus, atMost) : 0;
}

void DataPath::takeRun(DataSource source, DataTarget target, const BlockTransform& transform,
                       std::int64_t sourceOffset, std::int64_t length, std::int64_t targetOffset) {
    source_ = source;
    target_ = target;
    transform_ = &transform;
    sourceOffset_ = sourceOffset;
    length_ = length;
    outputOffset_ = targetOffset < 0 ? sourceOffset : targetOffset;
}

bool DataPath::provide(BlockBuffer& buffer, std::size_t size) noexcept {
    if (buffer.size() >= size) return true;
    try {
        buffer = BlockBuffer(size);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void DataPath::retireFrom(std::size_t first) noexcept {
    if (first >= threads_.size()) return;
    {
        std::lock_guard lock(mutex_);
        active_ = static_cast<unsigned>(first);
        changed();
    }
    while (threads_.size() > first) threads_.pop_back(); // each sees it is retired, and ends
}

DataPath::~DataPath() {
    stop();
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        changed();
    }
    threads_.clear(); // joins
}

void DataPath::changed() {
    changes_.fetch_add(1, std::memory_order_release);
    workersWake_.notify_all();
    mainWake_.notify_all();
}

template <class Ready>
void DataPath::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                         Ready ready, bool spin) {
    waitWithin(lock, wake, ready, spin ? spinLimit : std::chrono::microseconds{0},
               std::chrono::steady_clock::time_point::max(), changes_);
}

template <class Ready>
bool DataPath::waitWithin(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                          Ready ready, std::chrono::microseconds spinFor,
                          std::chrono::steady_clock::time_point until,
                          const std::atomic<std::uint64_t>& watched) {
    if (ready()) return true;
    const auto deadline = std::min(until, std::chrono::steady_clock::now() + spinFor);
    for (bool spin = spins_ && spinFor.count() > 0; spin;) {
        const std::uint64_t seen = watched.load(std::memory_order_acquire);
        lock.unlock();
        bool late = false;
        while (watched.load(std::memory_order_acquire) == seen) {
            for (int i = 0; i < 64; ++i) relax();
            if (std::chrono::steady_clock::now() > deadline) {
                late = true;
                break;
            }
        }
        lock.lock();
        if (ready()) return true;
        spin = !late;
    }
    if (until == std::chrono::steady_clock::time_point::max()) {
        wake.wait(lock, ready);
        return true;
    }
    return wake.wait_until(lock, until, ready);
}

std::int64_t DataPath::blockCount() const {
    const auto size = static_cast<std::int64_t>(blockSize_);
    return length_ == untilEnd ? none : (length_ + size - 1) / size;
}

void DataPath::start(DataSource source, DataTarget target, const BlockTransform& transform,
                     std::int64_t sourceOffset, std::int64_t length, std::uint32_t tag,
                     std::int64_t targetOffset) {
    if (transform.lookbehind() > 0 && (!source.positioned || transform.sameLength() || transform.carriesTail()))
        throw std::logic_error("DataPath: a transform that looks back needs a positioned source, its own "
                               "output and no tail");
    stop();
    const std::size_t inputSize = headroom + blockSize_;
    const std::size_t outputSize =
        transform.sameLength() ? 0 : transform.maxOutput(blockSize_ + BlockTransform::maxCarry);
    for (std::size_t i = 0; i < threads_.size(); ++i)
        if (!provide(workerState_[i].input, inputSize) || !provide(workerState_[i].output, outputSize))
            retireFrom(i);
    if (threads_.empty()) {
        // The main flow does the work: without room for its buffers there is no run.
        if (mainFlow_.input.size() < inputSize) mainFlow_.input = BlockBuffer(inputSize);
        if (mainFlow_.output.size() < outputSize) mainFlow_.output = BlockBuffer(outputSize);
    }
    std::lock_guard lock(mutex_);
    takeRun(source, target, transform, sourceOffset, length < 0 ? untilEnd : length, targetOffset);
    nextClaim_ = readTurn_ = carryTurn_ = writeTurn_ = confirmed_ = awaited_ = 0;
    carryLength_ = 0;
    writing_ = false;
    reserved_ = false;
    haltAt_ = endBlock_ = none;
    latestTag_ = tag;
    running_ = true;
    changed();
}

bool DataPath::confirmNext(std::uint32_t tag) {
    std::lock_guard lock(mutex_);
    if (!running_ || abandoned(confirmed_) || confirmed_ >= blockCount()) return false;
    if (confirmed_ - awaited_ > static_cast<std::int64_t>(std::max<std::size_t>(workerState_.size(), 1)))
        throw std::logic_error("DataPath: more blocks confirmed than the workers can hold");
    tags_[static_cast<std::size_t>(confirmed_) % ring_] = tag;
    ++confirmed_;
    latestTag_ = tag;
    changed();
    return true;
}

void DataPath::releaseReserve() noexcept {
    if (!reserved_) return;
    reserved_ = false;
    struct stat status {};
    if (::fstat(target_.fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size >= target_.reserve)
        return;
    // Cutting a file to its own length drops the blocks allocated past its end (a hole
    // punched there is ignored by ext4).
    while (::ftruncate(target_.fd, status.st_size) != 0 && errno == EINTR) {}
}

void DataPath::runOnCaller(std::unique_lock<std::mutex>& lock) {
    // One block after the other, each confirmed before it is taken: every wait inside
    // runBlock is then satisfied at once.
    while (writeTurn_ <= awaited_ && running_ && !abandoned(nextClaim_) &&
           nextClaim_ < blockCount() && nextClaim_ < confirmed_) {
        const std::int64_t block = nextClaim_++;
        ++busy_;
        runBlock(mainFlow_, block, lock);
        --busy_;
    }
}

std::optional<BlockOutcome> DataPath::awaitNext() {
    std::unique_lock lock(mutex_);
    if (awaited_ >= confirmed_) return std::nullopt;
    if (threads_.empty()) runOnCaller(lock);
    waitUntil(lock, mainWake_, [this] {
        return writeTurn_ > awaited_ || (abandoned(awaited_) && busy_ == 0);
    });
    if (writeTurn_ <= awaited_) return std::nullopt;
    const BlockOutcome outcome = outcomes_[static_cast<std::size_t>(awaited_) % ring_];
    ++awaited_;
    if (outcome.failure != BlockOutcome::Failure::None || outcome.endOfSource ||
        awaited_ == blockCount()) {
        // The run is over: nothing more is read or written once the caller sees its end.
        waitUntil(lock, mainWake_, [this] { return busy_ == 0; });
        running_ = false;
        releaseReserve();
    }
    return outcome;
}

void DataPath::stop() noexcept {
    std::unique_lock lock(mutex_);
    if (readingAhead_) {
        endReadAhead(lock);
        return;
    }
    if (!running_) return;
    haltAt_ = std::min(haltAt_, writeTurn_ + (writing_ ? 1 : 0));
    changed();
    waitUntil(lock, mainWake_, [this] { return busy_ == 0; });
    running_ = false;
    releaseReserve();
}

std::int64_t DataPath::pending() const {
    std::lock_guard lock(mutex_);
    return confirmed_ - awaited_;
}

void DataPath::work(Worker& worker) {
    std::unique_lock lock(mutex_);
    for (;;) {
        // A worker waiting for a place in the read-ahead ring does not spin: the main flow,
        // which frees it, never waits for the workers.
        waitUntil(
            lock, workersWake_,
            [this, &worker] {
                return quit_ || worker.index >= active_ || nextRange_ < ranges_.size() ||
                       aheadClaimable() ||
                       (running_ && !abandoned(nextClaim_) && nextClaim_ < blockCount());
            },
            !readingAhead_);
        if (quit_ || worker.index >= active_) return;
        if (aheadClaimable()) {
            fillAhead(worker, lock);
            continue;
        }
        if (nextRange_ < ranges_.size()) {
            Range& range = ranges_[nextRange_++];
            ++busy_;
            lock.unlock();
            runRange(worker, range);
            lock.lock();
            if (--busy_ == 0) changed();
            continue;
        }
        const std::int64_t block = nextClaim_++;
        ++busy_;
        runBlock(worker, block, lock);
        if (--busy_ == 0) changed();
    }
}

void DataPath::publish(std::int64_t block, const BlockOutcome& outcome) {
    outcomes_[static_cast<std::size_t>(block) % ring_] = outcome;
    ++writeTurn_;
    if (outcome.failure != BlockOutcome::Failure::None || outcome.endOfSource)
        haltAt_ = std::min(haltAt_, block + 1);
    changed();
}

DataPath::BlockWork DataPath::blockWork(Worker& worker, std::int64_t block) const {
    const auto size = static_cast<std::int64_t>(blockSize_);
    BlockWork work;
    work.block = block;
    work.offset = sourceOffset_ + block * size;
    work.wanted = length_ == untilEnd
                      ? blockSize_
                      : static_cast<std::size_t>(std::min(size, length_ - block * size));
    work.lastByLength = length_ != untilEnd && block + 1 == blockCount();
    work.data = worker.input.first(worker.input.size()).data() + headroom;
    work.output = worker.output.first(worker.output.size());
    work.behind = static_cast<std::size_t>(std::min<std::int64_t>(
        static_cast<std::int64_t>(std::min(transform_->lookbehind(), BlockTransform::maxLookbehind)),
        work.offset - sourceOffset_));
    work.outcome.block = block;
    work.outcome.sourceOffset = work.offset;
    return work;
}

// Called without the lock.
void DataPath::readBlock(BlockWork& work) const {
    BlockOutcome& outcome = work.outcome;
    // The bytes looked back at come with the block's own, in one read.
    const std::size_t behind = work.behind;
    Transfer got = readAll(source_.fd, {work.data - behind, behind + work.wanted},
                           placed(source_.positioned, work.offset - static_cast<std::int64_t>(behind)), breakNotice_);
    work.carried = std::min(got.done, behind);
    got.done -= work.carried;
    outcome.read = got.done;
    outcome.failure = BlockOutcome::Failure::None;
    outcome.error = 0;
    outcome.endOfSource = false;
    if (got.broken) {
        outcome.failure = BlockOutcome::Failure::Broken;
    } else if (got.error != 0) {
        outcome.failure = BlockOutcome::Failure::Read;
        outcome.error = got.error;
    } else if (got.done < work.wanted) {
        if (length_ == untilEnd)
            outcome.endOfSource = true;
        else
            outcome.failure = BlockOutcome::Failure::SourceEnded;
    }
}

// Called without the lock. Returns the length of the tail to carry into the next block.
std::size_t DataPath::transformBlock(BlockWork& work, std::uint32_t tag) const {
    const BlockTransform& transform = *transform_;
    BlockOutcome& outcome = work.outcome;
    const std::span<std::uint8_t> input(work.data - work.carried, work.carried + outcome.read);
    const bool last =
        work.lastByLength || outcome.endOfSource || outcome.failure != BlockOutcome::Failure::None;
    const TransformResult t = transform.lookbehind() > 0
                                  ? transform.transformSeeing(tag, input, work.carried, work.offset, last, work.output)
                                  : transform.transform(tag, input, last, work.output);
    if (t.fault != 0 && outcome.failure == BlockOutcome::Failure::None) {
        outcome.failure = BlockOutcome::Failure::Transform;
        outcome.error = t.fault;
        outcome.faultOffset = work.offset - static_cast<std::int64_t>(work.carried) +
                              static_cast<std::int64_t>(t.faultAt);
    }
    const std::size_t produced =
        std::min(t.produced, transform.sameLength() ? input.size() : work.output.size());
    work.result = (transform.sameLength() ? input : work.output).first(produced);
    return t.fault != 0 || last
               ? std::size_t{0}
               : std::min(t.carried, std::min(input.size(), BlockTransform::maxCarry));
}

bool DataPath::readInTurn(BlockWork& work, std::unique_lock<std::mutex>& lock) {
    const std::int64_t block = work.block;
    if (!source_.positioned) {
        waitUntil(lock, workersWake_, [&] { return readTurn_ == block || abandoned(block); });
        if (abandoned(block)) return false;
    }
    lock.unlock();
    readBlock(work);
    lock.lock();
    if (!source_.positioned) {
        ++readTurn_;
        changed();
    }
    if (work.outcome.endOfSource) endBlock_ = std::min(endBlock_, block + 1);
    return !abandoned(block);
}

std::optional<std::uint32_t> DataPath::transformInTurn(BlockWork& work,
                                                       std::unique_lock<std::mutex>& lock) {
    const std::int64_t block = work.block;
    const bool carries = transform_->carriesTail();
    // Transformed before its confirmation, with the latest tag, and again should the
    // confirmed one differ: only a source that can be read again, and only when no tail
    // passes between blocks.
    const bool speculative = source_.positioned && !carries;
    if (!speculative) {
        waitUntil(lock, workersWake_, [&] { return confirmed_ > block || abandoned(block); });
        if (abandoned(block)) return std::nullopt;
    }
    if (carries) {
        waitUntil(lock, workersWake_, [&] { return carryTurn_ == block || abandoned(block); });
        if (abandoned(block)) return std::nullopt;
        work.carried = carryLength_;
        std::copy_n(carry_, work.carried, work.data - work.carried);
    }
    const std::uint32_t tag =
        confirmed_ > block ? tags_[static_cast<std::size_t>(block) % ring_] : latestTag_;
    lock.unlock();
    const std::size_t carryOut = transformBlock(work, tag);
    lock.lock();
    if (carries) {
        // The carried bytes are the input's last ones; the buffer keeps them until this
        // block's write, and they are copied out now for the next block's front.
        carryLength_ = carryOut;
        std::copy_n(work.data + work.outcome.read - carryOut, carryOut, carry_);
        ++carryTurn_;
        changed();
    }
    return tag;
}

bool DataPath::awaitWriteTurn(BlockWork& work, std::uint32_t tag,
                              std::unique_lock<std::mutex>& lock) {
    const std::int64_t block = work.block;
    waitUntil(lock, workersWake_, [&] {
        return (writeTurn_ == block && confirmed_ > block) || abandoned(block);
    });
    if (abandoned(block)) return false;
    const std::uint32_t confirmedTag = tags_[static_cast<std::size_t>(block) % ring_];
    if (confirmedTag != tag) {
        // Read ahead under a tag that then changed: from the source's bytes again, which
        // nothing has overwritten, since only this block writes them and it has not.
        lock.unlock();
        readBlock(work);
        transformBlock(work, confirmedTag);
        lock.lock();
        if (abandoned(block)) return false;
    }
    return true;
}

void DataPath::writeBlock(BlockWork& work, std::unique_lock<std::mutex>& lock) {
    writing_ = true;
    const std::int64_t at = outputOffset_;
    const bool reserve = work.block == 0 && target_.reserve > 0;
    reserved_ = reserved_ || reserve;
    lock.unlock();
    if (reserve) {
        struct stat status {};
        // Only a regular file: on a block device the same request could discard data.
        if (::fstat(target_.fd, &status) == 0 && S_ISREG(status.st_mode) && target_.reserve > at &&
            ::fallocate(target_.fd, FALLOC_FL_KEEP_SIZE, at, target_.reserve - at) != 0)
            discardSignalRaisedBy(errno);
    }
    const Transfer put = writeAll(target_.fd, work.result, placed(target_.positioned, at), breakNotice_);
    // The signal a failed write raised stays pending on this thread, which holds it: taken
    // away, so a later failure can raise it again.
    discardSignalRaisedBy(put.error);
    lock.lock();
    writing_ = false;
    outputOffset_ += static_cast<std::int64_t>(put.done);
    BlockOutcome& outcome = work.outcome;
    outcome.written = put.done;
    if (put.done < work.result.size()) {
        outcome.failure = put.broken ? BlockOutcome::Failure::Broken : BlockOutcome::Failure::Write;
        outcome.error = put.error;
    }
    publish(work.block, outcome);
}

// Called with the lock held; returns with it held. The lock is let go around every request
// to the system and around the transform. A block abandoned at any step is left there.
void DataPath::runBlock(Worker& worker, std::int64_t block, std::unique_lock<std::mutex>& lock) {
    BlockWork work = blockWork(worker, block);
    if (!readInTurn(work, lock)) return;
    const std::optional<std::uint32_t> tag = transformInTurn(work, lock);
    if (!tag || !awaitWriteTurn(work, *tag, lock)) return;
    writeBlock(work, lock);
}

void DataPath::startReadAhead(DataSource source, DataTarget target, const BlockTransform& transform,
                              std::int64_t sourceOffset, std::int64_t length, std::uint32_t tag,
                              std::int64_t targetOffset) {
    if (!transform.sameLength() || transform.carriesTail() || length < 0)
        throw std::logic_error("DataPath: a write-ahead run needs a known length and a "
                               "same-length transform that carries nothing");
    stop();
    const bool spare = cpuToSpare();
    std::lock_guard lock(mutex_);
    takeRun(source, target, transform, sourceOffset, length, targetOffset);
    latestTag_ = tag;
    spare_ = spare;
    nextSpareLook_ = spareLookEvery;
    struct stat status {};
    const bool regular = target.positioned && ::fstat(target.fd, &status) == 0 && S_ISREG(status.st_mode);
    // Only where nothing of the target lies may a worker write ahead of the main flow: what
    // it wrote past the blocks given can then be cut off again. Into content, the workers
    // make the next blocks and each writes its own when the main flow takes it, in order, so
    // nothing is written past the blocks given; not into the source itself, whose blocks a
    // worker would read beside the main flow's writes. A short run is the main flow's alone:
    // handing a few blocks over costs more than it saves.
    struct stat sourceStatus {};
    const bool sourceItself = ::fstat(source.fd, &sourceStatus) == 0 &&
                              sourceStatus.st_dev == status.st_dev && sourceStatus.st_ino == status.st_ino;
    const bool shared = source.positioned && regular && !threads_.empty() && blockCount() > minBlocksPerRange;
    inOrder_ = shared && status.st_size > outputOffset_ && !sourceItself;
    // In order, each worker holds one block: it takes the next as soon as it has written its
    // own, while the main flow has not yet taken that.
    window_ = !shared                              ? 0
              : inOrder_                           ? 2 * threads_.size()
              : status.st_size <= outputOffset_ ? slots_.size()
                                                   : 0;
    alone_ = 0;
    pause_ = firstPause;
    onTime_ = 0;
    reserved_ = false;
    if (regular && target.reserve > outputOffset_) {
        reserved_ = true;
        if (::fallocate(target.fd, FALLOC_FL_KEEP_SIZE, outputOffset_,
                        target.reserve - outputOffset_) != 0) {
            const SignalsHeld held(writeSignals());
            held.discardRaisedBy(errno);
        }
    }
    for (Slot& slot : slots_) {
        slot.state = Slot::State::Free;
        slot.block = -1;
        slot.granted = slot.dropped = false;
    }
    aheadClaim_ = aheadTaken_ = aheadGiven_ = 0;
    aheadEnd_ = none;
    mainWaits_ = false;
    readingAhead_ = true;
    changed();
}

bool DataPath::aheadClaimable() const {
    if (!readingAhead_ || window_ == 0 || (inOrder_ && !spare_)) return false;
    const std::int64_t block = aheadClaim_;
    return block < blockCount() && block < aheadEnd_ &&
           block < aheadTaken_ + static_cast<std::int64_t>(window_) &&
           slots_[static_cast<std::size_t>(block) % window_].state == Slot::State::Free;
}

void DataPath::makeBlock(std::uint8_t* data, std::int64_t block, std::uint32_t tag,
                         BlockOutcome& outcome, std::size_t& produced) const {
    const auto size = static_cast<std::int64_t>(blockSize_);
    const std::int64_t offset = sourceOffset_ + block * size;
    const auto wanted = static_cast<std::size_t>(std::min(size, length_ - block * size));
    outcome = BlockOutcome{};
    outcome.block = block;
    outcome.sourceOffset = offset;
    const Transfer got =
        readAll(source_.fd, {data, wanted}, placed(source_.positioned, offset), breakNotice_);
    outcome.read = got.done;
    if (got.broken) {
        outcome.failure = BlockOutcome::Failure::Broken;
    } else if (got.error != 0) {
        outcome.failure = BlockOutcome::Failure::Read;
        outcome.error = got.error;
    } else if (got.done < wanted) {
        outcome.failure = BlockOutcome::Failure::SourceEnded;
    }
    const std::span<std::uint8_t> input(data, got.done);
    const bool last = outcome.failure != BlockOutcome::Failure::None || block + 1 == blockCount();
    const TransformResult t = transform_->transform(tag, input, last, {});
    if (t.fault != 0 && outcome.failure == BlockOutcome::Failure::None) {
        outcome.failure = BlockOutcome::Failure::Transform;
        outcome.error = t.fault;
        outcome.faultOffset = offset + static_cast<std::int64_t>(t.faultAt);
    }
    produced = std::min(t.produced, input.size());
}

void DataPath::writeMade(const std::uint8_t* data, std::size_t produced, BlockOutcome& outcome,
                         bool holdSignals) const {
    const std::int64_t at = outputOffset_ + (outcome.sourceOffset - sourceOffset_);
    Transfer put;
    if (holdSignals) {
        const SignalsHeld held(writeSignals());
        put = writeAll(target_.fd, {data, produced}, placed(target_.positioned, at), breakNotice_);
        held.discardRaisedBy(put.error);
    } else {
        put = writeAll(target_.fd, {data, produced}, placed(target_.positioned, at), breakNotice_);
        discardSignalRaisedBy(put.error);
    }
    outcome.written = put.done;
    if (put.done < produced && outcome.failure == BlockOutcome::Failure::None) {
        outcome.failure = put.broken ? BlockOutcome::Failure::Broken : BlockOutcome::Failure::Write;
        outcome.error = put.error;
    }
}

// Called with the lock held and a block to take; returns with it held.
void DataPath::fillAhead(Worker& worker, std::unique_lock<std::mutex>& lock) {
    const std::int64_t block = aheadClaim_++;
    Slot& slot = slots_[static_cast<std::size_t>(block) % window_];
    slot.state = Slot::State::Filling;
    slot.dropped = slot.granted = false;
    slot.block = block;
    const std::uint32_t tag = latestTag_;
    ++busy_;
    lock.unlock();
    std::uint8_t* const data = worker.input.first(worker.input.size()).data() + headroom;
    BlockOutcome outcome;
    std::size_t produced = 0;
    makeBlock(data, block, tag, outcome, produced);
    lock.lock();
    if (outcome.failure != BlockOutcome::Failure::None) aheadEnd_ = std::min(aheadEnd_, block + 1);
    if (inOrder_ && !slot.dropped) {
        // Made: written only once the main flow takes it, which it does within a few
        // blocks; the worker waits for it awake for a while, as the main flow waits for it.
        slot.state = Slot::State::Made;
        slot.tag = tag;
        slot.produced = produced;
        slot.outcome = outcome;
        touch(slot);
        waitWithin(lock, workersWake_, [&slot] { return slot.granted || slot.dropped; }, takeSpin,
                   std::chrono::steady_clock::time_point::max(), slot.changes);
        if (slot.granted) {
            slot.state = Slot::State::Writing;
            touch(slot);
            lock.unlock();
            writeMade(data, produced, slot.outcome, false);
            lock.lock();
            slot.state = Slot::State::Done;
        } else {
            slot.state = Slot::State::Free;
        }
        --busy_;
        touch(slot);
        return;
    }
    if (!slot.dropped) {
        slot.state = Slot::State::Writing;
        lock.unlock();
        writeMade(data, produced, outcome, false);
        lock.lock();
        slot.state = Slot::State::Done;
        slot.tag = tag;
        slot.outcome = outcome;
        if (outcome.failure != BlockOutcome::Failure::None) aheadEnd_ = std::min(aheadEnd_, block + 1);
    } else {
        slot.state = Slot::State::Free;
    }
    --busy_;
    if (mainWaits_) {
        // Told after the lock is let go, so the main flow need not wait for it again.
        lock.unlock();
        mainWake_.notify_all();
        lock.lock();
    }
}

std::optional<BlockOutcome> DataPath::writeNext(std::uint32_t tag) {
    std::unique_lock lock(mutex_);
    if (!readingAhead_ || aheadTaken_ >= blockCount()) return std::nullopt;
    const std::int64_t block = aheadTaken_;
    latestTag_ = tag;
    if (inOrder_) return writeInOrder(block, tag, lock);
    Slot* const slot = window_ > 0 ? &slots_[static_cast<std::size_t>(block) % window_] : nullptr;
    const auto on = [&](Slot::State state) { return slot->block == block && slot->state == state; };
    if (slot != nullptr && (on(Slot::State::Filling) || on(Slot::State::Writing))) {
        // A worker is on it: waited for as long as a block takes, several times over; one the
        // scheduler keeps waiting longer is passed by. A write under way is waited for: the
        // main flow must not write the same bytes beside it.
        mainWaits_ = true;
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (on(Slot::State::Writing) ||
               (on(Slot::State::Filling) && std::chrono::steady_clock::now() < deadline)) {
            if (on(Slot::State::Writing))
                mainWake_.wait(lock);
            else
                mainWake_.wait_until(lock, deadline);
        }
        mainWaits_ = false;
    }
    BlockOutcome outcome;
    bool made = false;
    if (slot != nullptr && on(Slot::State::Done)) {
        outcome = slot->outcome;
        made = slot->tag == tag;
        slot->state = Slot::State::Free;
    } else if (slot != nullptr && on(Slot::State::Filling)) {
        slot->dropped = true;
    } else {
        aheadClaim_ = std::max(aheadClaim_, block + 1);
    }
    lock.unlock();

    if (made && outcome.failure == BlockOutcome::Failure::None) {
        // Written ahead: taken only while the source still holds it, as a read now would
        // find it; of a source cut short meanwhile it is made again, and ends where the
        // source now ends.
        struct stat status {};
        made = ::fstat(source_.fd, &status) == 0 &&
               status.st_size >= outcome.sourceOffset + static_cast<std::int64_t>(outcome.read);
    }
    if (!made) {
        std::uint8_t* const data = mainFlow_.input.first(mainFlow_.input.size()).data() + headroom;
        std::size_t produced = 0;
        makeBlock(data, block, tag, outcome, produced);
        writeMade(data, produced, outcome, true);
    }

    lock.lock();
    aheadTaken_ = block + 1;
    aheadGiven_ += static_cast<std::int64_t>(outcome.written);
    if (outcome.failure != BlockOutcome::Failure::None || aheadTaken_ == blockCount()) {
        endReadAhead(lock);
        return outcome;
    }
    lock.unlock();
    // The window moved on by a block: one waiting worker takes it.
    if (window_ > 0) workersWake_.notify_one();
    return outcome;
}

std::optional<BlockOutcome> DataPath::writeInOrder(std::int64_t block, std::uint32_t tag,
                                                   std::unique_lock<std::mutex>& lock) {
    if (block >= nextSpareLook_) {
        // The blocks the workers hold are still handed over; only new ones wait for a CPU.
        nextSpareLook_ = block + spareLookEvery;
        lock.unlock();
        const bool spare = cpuToSpare();
        lock.lock();
        spare_ = spare;
    }
    BlockOutcome outcome;
    bool late = false;
    const bool taken = block >= alone_ && takeInOrder(block, tag, outcome, late, lock);
    if (!taken) {
        // Nobody else takes it now.
        aheadClaim_ = std::max(aheadClaim_, block + 1);
        lock.unlock();
        std::uint8_t* const data = mainFlow_.input.first(mainFlow_.input.size()).data() + headroom;
        std::size_t produced = 0;
        makeBlock(data, block, tag, outcome, produced);
        writeMade(data, produced, outcome, true);
        lock.lock();
    }
    if (late) {
        handOverLate(block);
    } else if (taken && ++onTime_ >= onTimeToForget) {
        pause_ = firstPause;
    }
    aheadTaken_ = block + 1;
    aheadGiven_ += static_cast<std::int64_t>(outcome.written);
    if (outcome.failure != BlockOutcome::Failure::None || aheadTaken_ == blockCount()) {
        endReadAhead(lock);
        return outcome;
    }
    // The window moved on by a block: one waiting worker takes it (none while the blocks are
    // the main flow's alone).
    const bool claimable = aheadClaimable();
    lock.unlock();
    if (claimable) workersWake_.notify_one();
    return outcome;
}

bool DataPath::takeInOrder(std::int64_t block, std::uint32_t tag, BlockOutcome& outcome, bool& late,
                           std::unique_lock<std::mutex>& lock) {
    Slot& slot = slots_[static_cast<std::size_t>(block) % window_];
    const auto on = [&](Slot::State state) { return slot.block == block && slot.state == state; };
    const auto began = std::chrono::steady_clock::now();
    // The worker on it is waited for a moment only: one the scheduler keeps waiting is
    // passed by, and its block dropped.
    const auto deadline = began + lateAfter;
    if (!waitWithin(lock, mainWake_, [&] { return !on(Slot::State::Filling); }, lateAfter, deadline,
                    slot.changes)) {
        slot.dropped = true;
        late = true;
        return false;
    }
    if (!on(Slot::State::Made)) return false;
    bool usable = slot.tag == tag && slot.outcome.failure == BlockOutcome::Failure::None;
    if (usable) {
        // Taken only while the source still holds it, as a read now would find it; of a
        // source cut short meanwhile it is made again, and ends where the source now ends.
        struct stat status {};
        usable = ::fstat(source_.fd, &status) == 0 &&
                 status.st_size >= slot.outcome.sourceOffset + static_cast<std::int64_t>(slot.outcome.read);
    }
    if (!usable) {
        // Made with another tag (the tag changed since), or not as a read now would make it.
        slot.dropped = true;
        touch(slot);
        return false;
    }
    slot.granted = true;
    touch(slot);
    if (!waitWithin(lock, mainWake_, [&] { return !on(Slot::State::Made); }, lateAfter, deadline,
                    slot.changes)) {
        // Not woken in time to write it: the worker will find it dropped.
        slot.granted = false;
        slot.dropped = true;
        touch(slot);
        late = true;
        return false;
    }
    // A write under way is waited for, awake (a main flow that sleeps on a busy machine waits
    // for a CPU to wake on): the main flow must not write the same bytes beside it. One that
    // the scheduler keeps from its end holds the main flow up too: late as well.
    waitWithin(lock, mainWake_, [&] { return on(Slot::State::Done); }, writeSpin,
               std::chrono::steady_clock::time_point::max(), slot.changes);
    late = std::chrono::steady_clock::now() - began > slowWrite;
    outcome = slot.outcome;
    slot.state = Slot::State::Free;
    return true;
}

void DataPath::handOverLate(std::int64_t block) {
    onTime_ = 0;
    alone_ = block + 1 + pause_;
    pause_ = std::min(2 * pause_, longestPause);
    // The blocks the workers hold before it are dropped, and none is taken before it.
    for (Slot& slot : slots_)
        if (slot.block < alone_ && (slot.state == Slot::State::Filling || slot.state == Slot::State::Made)) {
            slot.dropped = true;
            touch(slot);
        }
    aheadClaim_ = std::max(aheadClaim_, alone_);
}

bool DataPath::cpuToSpare() { return cpuToSpare_ ? cpuToSpare_() : idleCpus_.oneToSpare(); }

void DataPath::touch(Slot& slot) {
    slot.changes.fetch_add(1, std::memory_order_release);
    changed();
}

void DataPath::endReadAhead(std::unique_lock<std::mutex>& lock) noexcept {
    aheadEnd_ = std::min(aheadEnd_, aheadClaim_);
    // No block a worker holds is written now.
    for (Slot& slot : slots_)
        if (slot.state == Slot::State::Filling || slot.state == Slot::State::Made) {
            slot.dropped = true;
            touch(slot);
        }
    // A worker still on a block is waited for: the caller may close the descriptors once the
    // run is over, and what it wrote is cut off below.
    mainWaits_ = true;
    mainWake_.wait(lock, [this] { return busy_ == 0; });
    mainWaits_ = false;
    readingAhead_ = false;
    // A run in order wrote nothing past the blocks given, and the target's content lies there.
    if (window_ > 0 && !inOrder_) {
        const std::int64_t end = outputOffset_ + aheadGiven_;
        struct stat status {};
        if (::fstat(target_.fd, &status) == 0 && status.st_size > end)
            while (::ftruncate(target_.fd, end) != 0 && errno == EINTR) {}
    }
    releaseReserve();
}

DataPath::RangedOutcome DataPath::runInRanges(DataSource source, DataTarget target,
                                              const BlockTransform& transform,
                                              std::int64_t sourceOffset, std::int64_t length,
                                              std::uint32_t tag, std::int64_t targetOffset,
                                              const std::function<void(std::int64_t)>& progress) {
    if (!transform.sameLength() || transform.carriesTail() || !source.positioned ||
        !target.positioned || length < 0)
        throw std::logic_error("DataPath: a ranged run needs positioned files and a same-length "
                               "transform that carries nothing");
    stop();
    const std::size_t inputSize = headroom + blockSize_;
    for (std::size_t i = 0; i < threads_.size(); ++i)
        if (!provide(workerState_[i].input, inputSize)) retireFrom(i);
    std::unique_lock lock(mutex_);
    takeRun(source, target, transform, sourceOffset, length, targetOffset);
    latestTag_ = tag;
    rangesStopAt_.store(none, std::memory_order_relaxed);
    rangesWritten_.store(0, std::memory_order_relaxed);

    struct stat status {};
    const bool regular = ::fstat(target.fd, &status) == 0 && S_ISREG(status.st_mode);
    // Only what this run wrote past a failure may be cut off: nothing of the file lay there.
    const bool mayCut = regular && status.st_size <= outputOffset_;
    if (regular && target.reserve > outputOffset_) {
        reserved_ = true;
        if (::fallocate(target.fd, FALLOC_FL_KEEP_SIZE, outputOffset_,
                        target.reserve - outputOffset_) != 0)
            discardSignalRaisedBy(errno);
    }

    // Whole blocks per range, so that every block but the run's last is a full one. A few
    // ranges per worker, taken in turn: a worker the scheduler keeps waiting then holds up
    // only the range it is in, the others take the rest.
    const auto size = static_cast<std::int64_t>(blockSize_);
    const std::int64_t blocks = (length + size - 1) / size;
    const std::int64_t count = std::clamp<std::int64_t>(
        blocks / minBlocksPerRange, 1,
        std::max<std::int64_t>(1, rangesPerWorker * static_cast<std::int64_t>(threads_.size())));
    ranges_.assign(static_cast<std::size_t>(count), Range{});
    for (std::int64_t i = 0; i < count; ++i) {
        Range& range = ranges_[static_cast<std::size_t>(i)];
        range.begin = sourceOffset + std::min(length, blocks * i / count * size);
        range.end = sourceOffset + std::min(length, blocks * (i + 1) / count * size);
    }
    nextRange_ = 0;
    if (count == 1) {
        // Too little to share, or no worker: the main flow does it, with no hand-off.
        nextRange_ = 1;
        lock.unlock();
        if (mainFlow_.input.size() < inputSize) mainFlow_.input = BlockBuffer(inputSize);
        runRange(mainFlow_, ranges_.front());
        lock.lock();
    } else {
        changed();
        // Asleep, not spinning: the workers want every CPU there is, and the main flow wakes
        // only to show the progress.
        const auto over = [this] { return nextRange_ >= ranges_.size() && busy_ == 0; };
        while (!mainWake_.wait_for(lock, progressInterval, over)) {
            if (!progress) continue;
            lock.unlock();
            progress(rangesWritten_.load(std::memory_order_relaxed));
            lock.lock();
        }
    }

    RangedOutcome result;
    result.done = length;
    for (const Range& range : ranges_) {
        if (result.failure != BlockOutcome::Failure::None) {
            result.wroteBeyond = result.wroteBeyond || range.outcome.done > 0;
            continue;
        }
        if (range.outcome.failure != BlockOutcome::Failure::None) {
            result = range.outcome;
            result.done = range.begin - sourceOffset + range.outcome.done;
            result.wroteBeyond = false;
        }
    }
    ranges_.clear();
    result.targetEnd = outputOffset_ + result.done;
    if (result.wroteBeyond && mayCut) {
        while (::ftruncate(target.fd, result.targetEnd) != 0 && errno == EINTR) {}
        result.wroteBeyond = ::fstat(target.fd, &status) != 0 || status.st_size > result.targetEnd;
    }
    releaseReserve();
    return result;
}

// Without the lock: a range touches nothing shared but the offset where the ranges stop.
// `range.outcome.done` counts the bytes of the range, from its start, that were written.
void DataPath::runRange(Worker& worker, Range& range) {
    using Failure = BlockOutcome::Failure;
    RangedOutcome& outcome = range.outcome;
    std::uint8_t* const data = worker.input.first(worker.input.size()).data() + headroom;
    const std::int64_t runEnd = sourceOffset_ + length_;
    for (std::int64_t at = range.begin; at < range.end;) {
        if (at >= rangesStopAt_.load(std::memory_order_acquire)) return;
        const auto wanted = static_cast<std::size_t>(
            std::min(static_cast<std::int64_t>(blockSize_), range.end - at));
        const Transfer got = readAll(source_.fd, {data, wanted}, at, breakNotice_);
        Failure failure = Failure::None;
        int error = 0;
        if (got.broken) {
            failure = Failure::Broken;
        } else if (got.error != 0) {
            failure = Failure::Read;
            error = got.error;
        } else if (got.done < wanted) {
            failure = Failure::SourceEnded;
        }
        const std::span<std::uint8_t> input(data, got.done);
        const bool last = failure != Failure::None || at + static_cast<std::int64_t>(wanted) == runEnd;
        const TransformResult t = transform_->transform(latestTag_, input, last, {});
        if (t.fault != 0 && failure == Failure::None) {
            failure = Failure::Transform;
            error = t.fault;
            outcome.faultOffset = at + static_cast<std::int64_t>(t.faultAt);
        }
        const std::size_t produced = std::min(t.produced, input.size());
        const Transfer put = writeAll(target_.fd, input.first(produced),
                                      outputOffset_ + (at - sourceOffset_), breakNotice_);
        discardSignalRaisedBy(put.error);
        outcome.done += static_cast<std::int64_t>(put.done);
        rangesWritten_.fetch_add(static_cast<std::int64_t>(put.done), std::memory_order_relaxed);
        if (put.done < produced) {
            failure = put.broken ? Failure::Broken : Failure::Write;
            error = put.error;
        }
        if (failure != Failure::None) {
            outcome.failure = failure;
            outcome.error = error;
            // The ranges past this one stop at their next block.
            const std::int64_t failedAt = range.begin + outcome.done;
            std::int64_t seen = rangesStopAt_.load(std::memory_order_relaxed);
            while (failedAt < seen &&
                   !rangesStopAt_.compare_exchange_weak(seen, failedAt, std::memory_order_acq_rel)) {}
            return;
        }
        at += static_cast<std::int64_t>(wanted);
    }
}

} // namespace qts
