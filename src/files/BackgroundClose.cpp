#include "files/BackgroundClose.h"


#include <new>
#include <system_error>

namespace qts {

BackgroundClose::~BackgroundClose() {
    for (auto& thread : threads_) thread.request_stop(); // each wakes, closes what is left
    threads_.clear();
}

void BackgroundClose::close(UniqueFd fd) {
    if (!fd.valid()) return;
    {
        std::lock_guard lock(mutex_);
        if (waiting_.size() < limit) {
            if (threads_.empty()) {
                try {
                    waiting_.reserve(limit);
                    threads_.reserve(threads);
                    for (unsigned i = 0; i < threads; ++i)
                        threads_.emplace_back([this](std::stop_token stop) { run(stop); },
                                              stackBytes);
                } catch (const std::system_error&) {
                    // No room for another thread: those that started close; with none, the
                    // caller does.
                } catch (const std::bad_alloc&) {
                    // No room for the lists: the caller closes.
                }
            }
            if (!threads_.empty() && waiting_.capacity() >= limit) {
                waiting_.push_back(fd.release());
                wake_.notify_one();
                return;
            }
        }
    }
    fd.reset();
}

void BackgroundClose::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, stop, [this] { return !waiting_.empty(); });
        if (waiting_.empty()) return; // stopped, nothing left
        const int fd = waiting_.back();
        waiting_.pop_back();
        lock.unlock();
        ::close(fd);
        lock.lock();
    }
}

} // namespace qts
