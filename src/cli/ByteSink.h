#pragma once

#include "files/OutputDescriptor.h"

#include <cstdint>
#include <span>

namespace qts {

// Where the conversion of an input puts its bytes, in order.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
    // `count` NUL bytes: a hole of the input, which a file keeps as a hole where it can.
    virtual void writeZeros(std::uint64_t count) = 0;
    // The descriptor the bytes go to, when they go to one as they come.
    virtual const OutputDescriptor* descriptor() const noexcept { return nullptr; }
};

// Writes to a descriptor: standard output, an output file, a new file beside a target.
class DescriptorSink final : public ByteSink {
public:
    explicit DescriptorSink(const OutputDescriptor& output) noexcept : output_(output) {}
    void write(std::span<const std::uint8_t> bytes) override { output_.write(bytes); }
    void writeZeros(std::uint64_t count) override { output_.writeZeros(count); }
    const OutputDescriptor* descriptor() const noexcept override { return &output_; }

private:
    const OutputDescriptor& output_;
};

// Keeps nothing: a pass that only checks that an input converts.
class DiscardSink final : public ByteSink {
public:
    void write(std::span<const std::uint8_t>) override {}
    void writeZeros(std::uint64_t) override {}
};

} // namespace qts
