#pragma once

#include "console/StandardStreams.h"

namespace qts {

// Standard input and output as the process has them (descriptors 0 and 1; others only for
// tests). Whether each is redirected (is anything but the controlling terminal) is asked
// once, at construction. Unbuffered: every
// call is one or more system calls. A write to a pipe nobody reads any more fails quietly
// instead of raising SIGPIPE.
class PosixStandardStreams final : public StandardStreams {
public:
    explicit PosixStandardStreams(int inputFd = 0, int outputFd = 1);

    bool inputRedirected() const override { return inputRedirected_; }
    bool outputRedirected() const override { return outputRedirected_; }
    int readInputByte() override;
    void writeOutput(std::span<const std::uint8_t> bytes) override;

private:
    int inputFd_;
    int outputFd_;
    bool inputRedirected_;
    bool outputRedirected_;
    bool outputIsPipe_;
};

} // namespace qts
