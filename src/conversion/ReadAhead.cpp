/*
 * Reads a channel's next block on a worker thread while the caller still uses the current one. A
 * Reading posts a request through start(), work() fills the buffer not taken and records the range
 * and any failure, and take() hands that buffer out or reads it itself. The mutex guards the
 * request and its result; the buffers need no lock, because the caller touches the free one only
 * after waitIdle().
 */
#include "conversion/ReadAhead.h"

namespace qts {

ReadAhead::ReadAhead(FileChannels& channels, int channel, std::size_t blockSize)
    : channels_(channels), channel_(channel), buffers_{BlockBuffer(blockSize), BlockBuffer(blockSize)},
      worker_([this](std::stop_token stop) { work(stop); }) {}

ReadAhead::~ReadAhead() {
    worker_.request_stop();
    worker_.join();
}

std::span<std::uint8_t> ReadAhead::take(std::int64_t first, std::int64_t count,
                                        std::source_location where) {
    waitIdle();
    lastTake_ = where;
    // With taken_ starting at 1, the first take fills buffer 0, the next buffer 1, and so on.
    const int next = 1 - taken_;
    const std::span<std::uint8_t> block = buffers_[next].first(static_cast<std::size_t>(count));
    std::exception_ptr failure;
    bool ready = false;
    {
        std::lock_guard lock(mutex_);
        ready = readyFirst_ == first && readyCount_ == count;
        failure = ready ? readyFailure_ : nullptr;
        readyFirst_ = 0;
        readyCount_ = 0;
        readyFailure_ = nullptr;
    }
    // Read ahead elsewhere (or not at all): that read is forgotten, failure and all.
    if (!ready) FileChannels::readAt(channels_.openRecord(channel_, where), first, block, where);
    // Thrown before taken_ changes, so the block handed out earlier stays the held one.
    if (failure) std::rethrow_exception(failure);
    taken_ = next;
    return block;
}

ReadAhead::Reading::Reading(ReadAhead& owner, std::int64_t first, std::int64_t count) {
    if (count == 0) return;
    owner.start(first, count);
    owner_ = &owner;
}

ReadAhead::Reading::~Reading() {
    if (owner_ != nullptr) owner_->waitIdle();
}

void ReadAhead::start(std::int64_t first, std::int64_t count) {
    waitIdle();
    // The record is looked up here, on the calling thread, so the worker never touches channels_
    // itself.
    Request request{&channels_.openRecord(channel_, lastTake_), first,
                    buffers_[1 - taken_].first(static_cast<std::size_t>(count)), lastTake_};
    {
        std::lock_guard lock(mutex_);
        request_ = request;
        readyFirst_ = 0;
        readyCount_ = 0;
        readyFailure_ = nullptr;
        pending_ = true;
    }
    asked_.notify_one();
}

void ReadAhead::waitIdle() noexcept {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return !pending_; });
}

void ReadAhead::work(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Returns false only when stopped with nothing pending; a request already posted is still
        // served.
        if (!asked_.wait(lock, stop, [this] { return pending_; })) return;
        const Request request = request_;
        lock.unlock();
        std::exception_ptr failure;
        try {
            FileChannels::readAt(*request.record, request.first, request.into, request.where);
        } catch (...) {
            // An exception leaving the thread's function would end the program, so it is kept for
            // take().
            failure = std::current_exception();
        }
        lock.lock();
        readyFirst_ = request.first;
        readyCount_ = static_cast<std::int64_t>(request.into.size());
        readyFailure_ = failure;
        pending_ = false;
        done_.notify_all();
    }
}

} // namespace qts
