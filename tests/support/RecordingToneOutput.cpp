/*
 * Appends each start and stop to one list under a mutex, so that a test's thread can copy the
 * list, or sleep until it has reached a given length, while another thread plays.
 */
#include "support/RecordingToneOutput.h"

#include <ostream>

namespace qts::test {

void RecordingToneOutput::start(std::uint16_t divisor, std::chrono::microseconds duration) {
    add(started(divisor, duration));
}

void RecordingToneOutput::stop() { add(stopped()); }

std::vector<RecordingToneOutput::Call> RecordingToneOutput::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

bool RecordingToneOutput::waitForCalls(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return added_.wait_for(lock, limit, [&] { return calls_.size() >= count; });
}

std::ostream& operator<<(std::ostream& out, const RecordingToneOutput::Call& call) {
    if (call.kind == RecordingToneOutput::Call::Stop) return out << "stop";
    return out << "start(" << call.divisor << ", " << call.duration.count() << " us)";
}

void RecordingToneOutput::add(Call call) {
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
    }
    // The lock has ended by now, so a woken waiter does not block at once on a mutex still held
    // here.
    added_.notify_all();
}

} // namespace qts::test
