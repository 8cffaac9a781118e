#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <stop_token>

namespace qts {

// A thread as std::jthread is one (a stop token for its body; asked to stop and joined when
// it goes), on a stack of a size of its own. A std::thread's stack is the size of the stack
// limit, usually 8 MiB of address space, which a limit on memory counts in full: two such
// helpers would take more than the rest of the program needs.
// Signals sent to the process are the main flow's: the thread runs with every one held back
// but those a fault of its own raises, from its first instruction on: the handlers run on
// the main flow, which the program's waits wake for.
class SmallStackThread {
public:
    // No thread.
    SmallStackThread() noexcept = default;
    // Starts `body` on a stack of `stackBytes`; throws std::system_error when the thread
    // cannot start (no room for it), as std::thread does.
    SmallStackThread(std::function<void(std::stop_token)> body, std::size_t stackBytes);
    ~SmallStackThread();
    SmallStackThread(SmallStackThread&& other) noexcept;
    SmallStackThread& operator=(SmallStackThread&&) = delete;

    bool joinable() const noexcept { return started_; }
    void request_stop() noexcept { stop_.request_stop(); }
    void join();

private:
    std::stop_source stop_{std::nostopstate};
    pthread_t thread_{};
    bool started_ = false;
};

} // namespace qts
