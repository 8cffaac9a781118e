#pragma once

#include <cstdint>
#include <span>

namespace qts {

// The program's standard input and output, as far as the console needs them.
class StandardStreams {
public:
    virtual ~StandardStreams() = default;

    // Whether each stream is something other than the controlling terminal (a file, a pipe,
    // a device, another terminal).
    virtual bool inputRedirected() const = 0;
    virtual bool outputRedirected() const = 0;

    // One byte of standard input (0 to 255), or -1 when it has ended.
    virtual int readInputByte() = 0;

    // Bytes to standard output; a failed write is ignored.
    virtual void writeOutput(std::span<const std::uint8_t> bytes) = 0;
};

} // namespace qts
