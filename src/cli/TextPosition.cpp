#include "cli/TextPosition.h"

#include <algorithm>
#include <cstring>

namespace qts {

namespace {

// The index just after the last LF of `bytes`, or nothing.
const std::uint8_t* afterLastLineFeed(std::span<const std::uint8_t> bytes) noexcept {
    const void* found = ::memrchr(bytes.data(), '\n', bytes.size());
    return found == nullptr ? nullptr : static_cast<const std::uint8_t*>(found) + 1;
}

} // namespace

std::uint64_t TextPosition::columnsOf(std::span<const std::uint8_t> bytes) const noexcept {
    if (!utf8_) return bytes.size();
    // A character is every byte that does not continue one.
    return static_cast<std::uint64_t>(
        std::ranges::count_if(bytes, [](std::uint8_t b) { return (b & 0xC0) != 0x80; }));
}

void TextPosition::pass(std::span<const std::uint8_t> block) noexcept {
    const auto lineFeeds = static_cast<std::uint64_t>(std::ranges::count(block, '\n'));
    if (lineFeeds == 0) {
        columnsSinceLineFeed_ += columnsOf(block);
        return;
    }
    lineFeeds_ += lineFeeds;
    const std::uint8_t* lineStart = afterLastLineFeed(block);
    columnsSinceLineFeed_ = columnsOf({lineStart, block.data() + block.size()});
}

TextPosition::Place TextPosition::placeIn(std::span<const std::uint8_t> block,
                                          std::size_t offset) const noexcept {
    const auto before = block.first(std::min(offset, block.size()));
    const auto lineFeeds = static_cast<std::uint64_t>(std::ranges::count(before, '\n'));
    if (lineFeeds == 0) return {lineFeeds_ + 1, columnsSinceLineFeed_ + columnsOf(before) + 1};
    const std::uint8_t* lineStart = afterLastLineFeed(before);
    return {lineFeeds_ + lineFeeds + 1,
            columnsOf({lineStart, before.data() + before.size()}) + 1};
}

} // namespace qts
