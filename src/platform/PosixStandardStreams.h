#pragma once

#include "console/StandardStreams.h"

#include <cstddef>
#include <string>

namespace qts {

// Standard input and output as the process has them (descriptors 0 and 1; others only for
// tests). Whether each is redirected (is anything but the controlling terminal) is asked
// once, at construction. Unbuffered: every
// call is one or more system calls. A write to a pipe nobody reads any more fails quietly
// instead of raising SIGPIPE.
//
// Redirected input is read a line at a time (up to CR, LF or its end) and handed out byte by
// byte as decodeInputLine takes it: UTF-8 names become CP866, as typed keys do.
class PosixStandardStreams final : public StandardStreams {
public:
    explicit PosixStandardStreams(int inputFd = 0, int outputFd = 1);

    bool inputRedirected() const override { return inputRedirected_; }
    bool outputRedirected() const override { return outputRedirected_; }
    int readInputByte() override;
    void writeOutput(std::span<const std::uint8_t> bytes) override;

    // A line is decoded only up to this length; a longer one is far past what line entry
    // takes, and is handed out byte for byte.
    static constexpr std::size_t longestDecodedLine = 1024;

private:
    int readRawByte();
    void readLine();

    int inputFd_;
    int outputFd_;
    bool inputRedirected_;
    bool outputRedirected_;
    bool outputIsPipe_;
    std::string line_;      // the decoded line being handed out
    std::size_t taken_ = 0; // bytes of it handed out
    bool ended_ = false;    // the input has ended
};

} // namespace qts
