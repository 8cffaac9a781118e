/*
 * Runs a callable on a pthread with a chosen stack size and hands it a stop token. The constructor
 * packs both into a heap-allocated Start, which belongs to the new thread once pthread_create
 * succeeds and is freed there by runBody. started_ records whether there is a thread to join, and
 * the move, join() and the destructor all turn on it.
 */
#include "posix/SmallStackThread.h"

#include "posix/SignalsHeld.h"

#include <memory>
#include <system_error>
#include <utility>

namespace qts {

namespace {

struct Start {
    std::function<void(std::stop_token)> body;
    std::stop_token stop;
};

void* runBody(void* started) {
    const std::unique_ptr<Start> start(static_cast<Start*>(started));
    start->body(std::move(start->stop));
    return nullptr;
}

} // namespace

SmallStackThread::SmallStackThread(std::function<void(std::stop_token)> body,
                                   std::size_t stackBytes)
    : stop_() {
    // The stop_() initializer replaced the member's nostopstate default; without a stop state the
    // token could never be asked to stop.
    auto start = std::make_unique<Start>(Start{std::move(body), stop_.get_token()});
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error == 0) {
        error = pthread_attr_setstacksize(&attributes, stackBytes);
        // The new thread inherits the mask from its first instruction on, so no signal
        // meant for the process can reach it before its body could have blocked it.
        const SignalsHeld held(asynchronousSignals());
        if (error == 0) error = pthread_create(&thread_, &attributes, runBody, start.get());
        pthread_attr_destroy(&attributes);
    }
    // start still owns the block here, so a failed start frees it.
    if (error != 0) throw std::system_error(error, std::generic_category(), "pthread_create");
    start.release(); // the thread's now
    started_ = true;
}

SmallStackThread::~SmallStackThread() {
    if (!started_) return;
    request_stop();
    join();
}

// Clearing other.started_ leaves one owner, so the thread is not joined twice.
SmallStackThread::SmallStackThread(SmallStackThread&& other) noexcept
    : stop_(std::move(other.stop_)), thread_(other.thread_),
      started_(std::exchange(other.started_, false)) {}

void SmallStackThread::join() {
    // Joining an empty, moved-from or already joined object throws before thread_ is used.
    if (!started_) throw std::system_error(std::make_error_code(std::errc::invalid_argument), "join");
    const int error = pthread_join(thread_, nullptr);
    if (error != 0) throw std::system_error(error, std::generic_category(), "pthread_join");
    started_ = false;
}

} // namespace qts
