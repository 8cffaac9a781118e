#pragma once

#include "conversion/BlockBuffer.h"
#include "files/FileChannels.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <source_location>
#include <span>
#include <thread>

namespace qts {

// The blocks of one channel, each read on a worker thread while the flow that asked for it
// still translates and writes the one before: the copy out of the page cache overlaps the
// copy into it. Two page-aligned buffers take turns; a block taken stays valid until the
// next take.
//
// Threads: FileChannels is not thread-safe. The worker reads only through the channel's
// record (FileChannels::readAt on a record), which touches that record and its file alone;
// the main flow keeps every other channel, and may even close one while a read is going
// on (a short write closes its channel). It must not use, open or close the read channel
// itself while a read is going on: a read ahead lasts as long as a `Reading`, whose end waits
// for it, so the worker is idle whenever the main flow does anything else.
// A read ahead is asked for only beyond what the flow has written, so one file on both
// channels is never read after it was written.
class ReadAhead {
public:
    ReadAhead(FileChannels& channels, int channel, std::size_t blockSize);
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    ~ReadAhead(); // a read going on finishes first

    // The `count` bytes from position `first`: the block read ahead if it is that one, else
    // read now. A failure of its read is raised here, as the read raised it, with the
    // location of the take that asked for the read (the one before, for a read ahead).
    std::span<std::uint8_t> take(std::int64_t first, std::int64_t count,
                                 std::source_location where = std::source_location::current());

    // While it lives, the `count` bytes from `first` are read into the buffer not taken, to
    // be taken next; its end waits for the read. With `count` 0 nothing is read.
    class [[nodiscard]] Reading {
    public:
        Reading(ReadAhead& owner, std::int64_t first, std::int64_t count);
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;
        ~Reading();

    private:
        ReadAhead* owner_ = nullptr;
    };

private:
    struct Request {
        FileChannel* record = nullptr;
        std::int64_t first = 0;
        std::span<std::uint8_t> into;
        std::source_location where;
    };

    void start(std::int64_t first, std::int64_t count);
    void work(std::stop_token stop);
    void waitIdle() noexcept;

    FileChannels& channels_;
    int channel_;
    BlockBuffer buffers_[2];
    int taken_ = 1; // the buffer the flow holds; the other is read into
    std::source_location lastTake_;

    std::mutex mutex_;
    std::condition_variable_any asked_;
    std::condition_variable done_;
    bool pending_ = false;    // a request the worker has not finished
    Request request_;
    // What the buffer not taken holds once no read is pending.
    std::int64_t readyFirst_ = 0; // 0: nothing
    std::int64_t readyCount_ = 0;
    std::exception_ptr readyFailure_;

    std::jthread worker_; // last: it starts after, and stops before, everything it uses
};

} // namespace qts
