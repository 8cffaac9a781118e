#pragma once

#include "errors/RunTimeError.h"

#include <exception>
#include <mutex>
#include <utility>

namespace qts {

// The failure of a helper thread (the key reader, the tone player, the sound card's writer)
// handed over to the main flow. The thread's body catches what it throws and hands it here,
// then wakes whoever waits on it; the main flow rethrows it at its next call into the helper
// (its waits among them), so the failure ends through the report like one of its own,
// instead of ending the process from a thread. It is rethrown once.
class ThreadFailure {
public:
    // On the helper thread. The first failure is the one kept. A run-time error is kept as a
    // copy of its own: the thrown object is then released by the helper alone, and the copy
    // by the main flow alone, so no exception object is shared across the threads (whose
    // count of owners the sanitizers cannot follow).
    void hand(std::exception_ptr failure) noexcept {
        try {
            std::rethrow_exception(failure);
        } catch (const RunTimeError& error) {
            failure = std::make_exception_ptr(RunTimeError(error.number(), error.where()));
        } catch (...) {
        }
        std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::move(failure);
    }

    // On the main flow.
    void rethrowIfAny() {
        std::exception_ptr failure;
        {
            std::lock_guard lock(mutex_);
            failure = std::exchange(failure_, nullptr);
        }
        if (failure) std::rethrow_exception(failure);
    }

private:
    std::mutex mutex_;
    std::exception_ptr failure_;
};

} // namespace qts
