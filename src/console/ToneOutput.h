#pragma once

#include <chrono>
#include <cstdint>

namespace qts {

// Makes one tone: a square wave of 1193180 / divisor Hz (the PC timer's clock over the
// divisor). The queue of tones and its timing are the console's; a backend only sounds.
class ToneOutput {
public:
    virtual ~ToneOutput() = default;

    // Starts the tone and returns at once; it lasts at most `duration` unless stopped.
    virtual void start(std::uint16_t divisor, std::chrono::microseconds duration) = 0;

    // Silences whatever sounds.
    virtual void stop() = 0;
};

} // namespace qts
