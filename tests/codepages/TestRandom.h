#pragma once

#include <cstdint>

namespace qts {

// A small fast generator (xorshift): the tests draw tens of millions of bytes, also in debug
// builds, and the same seed draws the same bytes on every machine.
class TestRandom {
public:
    explicit TestRandom(std::uint64_t seed) : state_(seed) {}
    std::uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<std::uint32_t>(state_ >> 16);
    }
    std::uint32_t below(std::uint32_t n) { return next() % n; }

private:
    std::uint64_t state_;
};

} // namespace qts
