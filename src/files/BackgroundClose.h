#pragma once

#include "posix/SmallStackThread.h"
#include "posix/UniqueFd.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace qts {

// Closes descriptors on a thread of its own. The last close of a file that a rename has
// replaced releases the file's blocks, and a file system that discards freed blocks at
// once (ext4 mounted with `discard`) waits there for the disk: about a millisecond per
// file, more than converting a small file takes. Converting many files in place hands each
// replaced original here and goes on with the next file meanwhile.
//
// At most `limit` descriptors wait; a hand-over beyond that closes on the caller's thread,
// so a slow disk never piles up open files. The threads start at the first hand-over, on
// small stacks, and block every asynchronous signal; the destructor closes whatever still
// waits. Where no thread can start, or there is no room for the list of those waiting,
// the caller closes.
class BackgroundClose {
public:
    static constexpr std::size_t limit = 64;
    static constexpr unsigned threads = 4;
    // A closing thread only waits and closes: the helpers' small stack is plenty.
    static constexpr std::size_t stackBytes = 256 * 1024;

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
    std::vector<SmallStackThread> threads_; // last: they stop before the rest goes
};

} // namespace qts
