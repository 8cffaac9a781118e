#pragma once

#include "files/ChannelKind.h"

#include <cstdint>
#include <span>

namespace qts {

// A descriptor the command line writes its result to in sequence: standard output, a new
// file beside the target, or a device named as the output. Every failure throws a
// FileFailure.
class OutputDescriptor {
public:
    // Asks the system what `fd` reaches.
    explicit OutputDescriptor(int fd) noexcept;

    int fd() const noexcept { return fd_; }
    ChannelKind kind() const noexcept { return kind_; }
    bool regular() const noexcept { return regular_; }

    // Writes every byte, through interrupted and partial writes.
    void write(std::span<const std::uint8_t> bytes) const;
    // Writes `count` NUL bytes. Past the end of a regular file they are not written but
    // left a hole: the file is lengthened over them.
    void writeZeros(std::uint64_t count) const;

private:
    int fd_;
    ChannelKind kind_;
    bool regular_;
};

} // namespace qts
