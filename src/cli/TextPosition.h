#pragma once

#include "codepages/CodePage.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace qts {

// The line and column of a place in an input that passes block by block, for a message
// that points at a character: lines end with LF; columns count characters of a UTF-8 or
// UTF-16 input and bytes of a single-byte one; both start at 1. A UTF-16 input passes in
// whole units; the UTF-16 that reads a byte order mark reads it from the first block, and
// the mark takes no column.
class TextPosition {
public:
    explicit TextPosition(CodePage page) noexcept;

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
    enum class Form : std::uint8_t { Bytes, Utf8, Utf16Little, Utf16Big, Utf16Marked };

    std::uint64_t columnsOf(std::span<const std::uint8_t> bytes) const noexcept;
    // The UTF-16 forms: what `bytes` add to a place, in the order `form`.
    Place passUnits(Place from, std::span<const std::uint8_t> bytes, Form form) const noexcept;
    // The order of a UTF-16 input whose first bytes `block` may be.
    Form unitForm(std::span<const std::uint8_t> block) const noexcept;
    // The bytes of the byte order mark `block` starts with, when it is the first block of
    // UTF-16 that reads its mark: no character of the text, so no column.
    std::size_t markLength(std::span<const std::uint8_t> block) const noexcept;

    Form form_;
    std::uint64_t lineFeeds_ = 0;
    std::uint64_t columnsSinceLineFeed_ = 0;
};

} // namespace qts
