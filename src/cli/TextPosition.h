#pragma once

#include <cstdint>
#include <span>

namespace qts {

// The line and column of a place in an input that passes block by block, for a message
// that points at a character: lines end with LF; columns count characters of a UTF-8
// input and bytes of a single-byte one; both start at 1.
class TextPosition {
public:
    explicit TextPosition(bool utf8) noexcept : utf8_(utf8) {}

    struct Place {
        std::uint64_t line;
        std::uint64_t column;
    };

    // The whole block has passed.
    void pass(std::span<const std::uint8_t> block) noexcept;
    // `count` NUL bytes have passed (a hole of the input).
    void passZeros(std::uint64_t count) noexcept { columnsSinceLineFeed_ += count; }
    // The place of byte `offset` of the block that comes next.
    Place placeIn(std::span<const std::uint8_t> block, std::size_t offset) const noexcept;

private:
    std::uint64_t columnsOf(std::span<const std::uint8_t> bytes) const noexcept;

    bool utf8_;
    std::uint64_t lineFeeds_ = 0;
    std::uint64_t columnsSinceLineFeed_ = 0;
};

} // namespace qts
