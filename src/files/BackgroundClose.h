#pragma once

#include "posix/UniqueFd.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace qts {

// Closes descriptors on a thread of its own. The last close of a file that a rename has
// replaced releases the file's blocks, and a file system that discards freed blocks at
// once (ext4 mounted with `discard`) waits there for the disk: about a millisecond per
// file, more than converting a small file takes. Converting many files in place hands each
// replaced original here and goes on with the next file meanwhile.
//
// At most `limit` descriptors wait; a hand-over beyond that closes on the caller's thread,
// so a slow disk never piles up open files. The thread starts at the first hand-over and
// blocks every asynchronous signal; the destructor closes whatever still waits.
class BackgroundClose {
public:
    static constexpr std::size_t limit = 64;
    static constexpr unsigned threads = 4;

    BackgroundClose() = default;
    BackgroundClose(const BackgroundClose&) = delete;
    BackgroundClose& operator=(const BackgroundClose&) = delete;
    ~BackgroundClose();

    void close(UniqueFd fd); // nothing for an empty one

private:
    void run(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::vector<int> waiting_;
    std::vector<std::jthread> threads_; // last: they stop before the rest goes
};

} // namespace qts
