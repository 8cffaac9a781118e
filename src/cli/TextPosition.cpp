/*
 * Keeps the line feeds passed and the columns since the last one, and turns them into a place in
 * the next block. pass moves both counts over a whole block, while placeIn works from them without
 * changing them, so a block's places must be asked for before it is passed. Byte and UTF-8 input
 * is counted by bytes; UTF-16 is walked unit by unit.
 */
#include "cli/TextPosition.h"

#include "codepages/Utf16.h"

#include <algorithm>
#include <cstring>

namespace qts {

namespace {

// The index just after the last LF of `bytes`, or nothing.
const std::uint8_t* afterLastLineFeed(std::span<const std::uint8_t> bytes) noexcept {
    // Null means no LF; both callers count the line feeds first and come here only when there is
    // one.
    const void* found = ::memrchr(bytes.data(), '\n', bytes.size());
    return found == nullptr ? nullptr : static_cast<const std::uint8_t*>(found) + 1;
}

} // namespace

TextPosition::TextPosition(CodePage page) noexcept
    : form_(page == CodePage::Utf8       ? Form::Utf8
            : !isUtf16(page)             ? Form::Bytes
            : marksByteOrder(page)       ? Form::Utf16Marked
            : byteOrderOf(page) == ByteOrder::Big ? Form::Utf16Big
                                                  : Form::Utf16Little) {}

// A UTF-8 character cut between blocks counts once, with its first byte: D0 ending one block adds
// 1, 96 opening the next adds 0.
std::uint64_t TextPosition::columnsOf(std::span<const std::uint8_t> bytes) const noexcept {
    if (form_ == Form::Bytes) return bytes.size();
    // A character is every byte that does not continue one.
    return static_cast<std::uint64_t>(
        std::ranges::count_if(bytes, [](std::uint8_t b) { return (b & 0xC0) != 0x80; }));
}

TextPosition::Form TextPosition::unitForm(std::span<const std::uint8_t> block) const noexcept {
    if (form_ != Form::Utf16Marked) return form_;
    return block.size() >= 2 && block[0] == 0xFE && block[1] == 0xFF ? Form::Utf16Big : Form::Utf16Little;
}

// Once pass has settled the order, form_ is no longer Utf16Marked, so the same two bytes later in
// the stream count as a character.
std::size_t TextPosition::markLength(std::span<const std::uint8_t> block) const noexcept {
    if (form_ != Form::Utf16Marked || block.size() < 2) return 0;
    const bool mark = (block[0] == 0xFF && block[1] == 0xFE) || (block[0] == 0xFE && block[1] == 0xFF);
    return mark ? 2 : 0;
}

TextPosition::Place TextPosition::passUnits(Place from, std::span<const std::uint8_t> bytes,
                                            Form form) const noexcept {
    const bool big = form == Form::Utf16Big;
    // An odd last byte is left out, since a unit needs two.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t unit = big ? readUnit<ByteOrder::Big>(bytes.data() + i)
                                  : readUnit<ByteOrder::Little>(bytes.data() + i);
        if (unit == u'\n') {
            ++from.line;
            from.column = 0;
        } else if (!isLowSurrogate(unit)) {
            ++from.column; // a pair is one character
        }
    }
    return from;
}

void TextPosition::pass(std::span<const std::uint8_t> block) noexcept {
    // Relies on the UTF-16 forms standing last in the enum.
    if (form_ >= Form::Utf16Little) {
        const Form form = unitForm(block);
        // The mark is measured while form_ still holds the old value; an empty block leaves the
        // order open for the next one.
        const Place after = passUnits({lineFeeds_, columnsSinceLineFeed_}, block.subspan(markLength(block)), form);
        lineFeeds_ = after.line, columnsSinceLineFeed_ = after.column;
        if (!block.empty()) form_ = form; // the order is the first block's
        return;
    }
    const auto lineFeeds = static_cast<std::uint64_t>(std::ranges::count(block, '\n'));
    if (lineFeeds == 0) {
        columnsSinceLineFeed_ += columnsOf(block);
        return;
    }
    lineFeeds_ += lineFeeds;
    const std::uint8_t* lineStart = afterLastLineFeed(block);
    // Columns from before the last LF are dropped: "ab\ncd" leaves 2.
    columnsSinceLineFeed_ = columnsOf({lineStart, block.data() + block.size()});
}

TextPosition::Place TextPosition::placeIn(std::span<const std::uint8_t> block,
                                          std::size_t offset) const noexcept {
    // An offset past the block is taken as its end.
    const auto before = block.first(std::min(offset, block.size()));
    if (form_ >= Form::Utf16Little) {
        // The whole block decides whether there is a mark, but no more than `before` is skipped:
        // offset 1 inside a mark gives column 1.
        const Place at = passUnits({lineFeeds_, columnsSinceLineFeed_},
                                   before.subspan(std::min(markLength(block), before.size())), unitForm(block));
        return {at.line + 1, at.column + 1};
    }
    const auto lineFeeds = static_cast<std::uint64_t>(std::ranges::count(before, '\n'));
    if (lineFeeds == 0) return {lineFeeds_ + 1, columnsSinceLineFeed_ + columnsOf(before) + 1};
    const std::uint8_t* lineStart = afterLastLineFeed(before);
    return {lineFeeds_ + lineFeeds + 1,
            columnsOf({lineStart, before.data() + before.size()}) + 1};
}

} // namespace qts
