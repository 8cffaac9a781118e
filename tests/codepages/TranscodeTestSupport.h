#pragma once

#include "codepages/CodePageCharacters.h"
#include "codepages/Transcoder.h"
#include "codepages/Utf16.h"
#include "codepages/Utf8.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qts {

// Every page of the rows, and the single-byte ones: a new row is tested in every direction.
inline constexpr auto everyPage = allCodePages;
inline constexpr auto singleBytePages = [] {
    constexpr auto count = static_cast<std::size_t>(std::count_if(allCodePages.begin(), allCodePages.end(), isSingleByte));
    std::array<CodePage, count> pages{};
    std::copy_if(allCodePages.begin(), allCodePages.end(), pages.begin(), isSingleByte);
    return pages;
}();

struct Converted {
    BlockResult result;
    std::vector<std::uint8_t> bytes; // the `produced` bytes
};

inline Converted convertWhole(const Transcoder& transcoder, std::span<const std::uint8_t> in,
                              BlockPlace place = wholeStream) {
    std::vector<std::uint8_t> out(transcoder.maxOutputSize(in.size()));
    const BlockResult result = transcoder.convert(in, out, place);
    out.resize(result.produced);
    return {result, std::move(out)};
}

inline std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

static inline std::string utf8Of(char32_t c) {
    std::uint8_t bytes[4];
    return std::string(reinterpret_cast<const char*>(bytes), writeUtf8(c, bytes));
}

// `c` in the UTF-16 `page`, in its order (little-endian where a mark would tell it).
inline std::vector<std::uint8_t> utf16Of(CodePage page, char32_t c) {
    std::uint8_t bytes[4];
    const std::size_t length = byteOrderOf(page) == ByteOrder::Big ? writeUtf16<ByteOrder::Big>(c, bytes)
                                                                   : writeUtf16<ByteOrder::Little>(c, bytes);
    return {bytes, bytes + length};
}

// `text` (UTF-8) in `page`, with no byte order mark; every character must be one the page has.
inline std::vector<std::uint8_t> inPage(CodePage page, std::string_view text) {
    const auto bytes = bytesOf(text);
    if (page == CodePage::Utf8) return bytes;
    std::vector<std::uint8_t> out;
    for (std::size_t n = 0; n < bytes.size();) {
        const Utf8Sequence s = readUtf8(bytes.data() + n, bytes.size() - n);
        if (s.status != Utf8Sequence::Status::Character) throw std::logic_error("not UTF-8");
        n += s.length;
        if (isUtf16(page)) {
            const auto units = utf16Of(page, s.character);
            out.insert(out.end(), units.begin(), units.end());
            continue;
        }
        const int b = byteOf(page, s.character);
        if (b < 0) throw std::logic_error("not in the page");
        out.push_back(static_cast<std::uint8_t>(b));
    }
    return out;
}

} // namespace qts
