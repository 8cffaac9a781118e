#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

namespace qts {

// Ends the run with the broken property, as the fuzzer and the corpus replay both expect.
inline void require(bool condition, const char* fuzzer, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "%s: %s\n", fuzzer, what);
    std::abort();
}

// A copy of some bytes in a heap block of exactly their size, so that the address sanitizer
// reports any read past its end (a vector's spare capacity would hide one).
class ExactBlock {
public:
    explicit ExactBlock(std::span<const std::uint8_t> bytes)
        : size_(bytes.size()), bytes_(new std::uint8_t[bytes.size()]) {
        if (size_ != 0) std::memcpy(bytes_.get(), bytes.data(), size_);
    }
    explicit ExactBlock(std::size_t size) : size_(size), bytes_(new std::uint8_t[size]) {}

    std::span<std::uint8_t> bytes() noexcept { return {bytes_.get(), size_}; }
    std::span<const std::uint8_t> bytes() const noexcept { return {bytes_.get(), size_}; }

private:
    std::size_t size_;
    std::unique_ptr<std::uint8_t[]> bytes_;
};

} // namespace qts
