#pragma once

// What the data path's tests run through it: bytes that show where they came from, and a
// transform that marks every byte with the block's tag.

#include "conversion/DataPath.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qts::test {

// `size` bytes of every value, in no short repeating pattern.
inline std::string sample(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// Adds the tag to every byte: doing it twice, or from bytes already changed, shows.
class AddTag final : public BlockTransform {
public:
    bool sameLength() const noexcept override { return true; }
    TransformResult transform(std::uint32_t tag, std::span<std::uint8_t> input, bool,
                              std::span<std::uint8_t>) const override {
        for (std::uint8_t& b : input) b = static_cast<std::uint8_t>(b + tag);
        return {.produced = input.size()};
    }
};

// `bytes` as AddTag makes them with `tag`.
inline std::string added(std::string bytes, std::uint32_t tag) {
    for (char& c : bytes) c = static_cast<char>(static_cast<std::uint8_t>(c) + tag);
    return bytes;
}

} // namespace qts::test
