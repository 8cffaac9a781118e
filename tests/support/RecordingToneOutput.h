#pragma once

#include "console/ToneOutput.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <vector>

namespace qts::test {

// A ToneOutput that only records what it is asked to do. The player thread calls it, so
// every member is safe to use from the test's thread at the same time.
class RecordingToneOutput : public ToneOutput {
public:
    struct Call {
        enum Kind { Start, Stop } kind;
        std::uint16_t divisor = 0;                // Start only
        std::chrono::microseconds duration{0};    // Start only
        bool operator==(const Call&) const = default;
    };
    static Call started(std::uint16_t divisor, std::chrono::microseconds duration) {
        return {Call::Start, divisor, duration};
    }
    static Call stopped() { return {Call::Stop, 0, std::chrono::microseconds{0}}; }

    void start(std::uint16_t divisor, std::chrono::microseconds duration) override;
    void stop() override;

    std::vector<Call> calls() const;
    // Blocks until `count` calls have been made or `limit` has passed; says whether they were.
    bool waitForCalls(std::size_t count,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    void add(Call call);

    mutable std::mutex mutex_;
    mutable std::condition_variable added_;
    std::vector<Call> calls_;
};

std::ostream& operator<<(std::ostream& out, const RecordingToneOutput::Call& call);

} // namespace qts::test
