/*
 * Builds both directions of a single-byte character set by asking iconv about each of the 256 byte
 * values. The constructor fills the two tables, and the const conversions only read them. What
 * cannot be mapped is replaced, not reported.
 */
#include "SingleByteCharset.h"

#include "codepages/Cp866.h"
#include "codepages/Utf8.h"
#include "support/IconvOracle.h"


#include <stdexcept>

namespace qts::test {

namespace {

// The code points of valid UTF-8 (what the terminal encoder and the tests write).
std::u32string codePoints(std::string_view utf8) {
    std::u32string out;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    for (std::size_t i = 0; i < utf8.size();) {
        const Utf8Sequence s = readUtf8(bytes + i, utf8.size() - i);
        const bool character = s.status == Utf8Sequence::Status::Character;
        out += character ? s.character : U'\uFFFD';
        // A sequence that is no character is skipped one byte at a time, each giving its own
        // U+FFFD.
        i += character ? s.length : 1;
    }
    return out;
}

} // namespace

SingleByteCharset::SingleByteCharset(const std::string& name) {
    IconvOracle toUtf32(name.c_str(), "UTF-32LE");
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        const IconvOracle::Result read = toUtf32.convert({&byte, 1});
        char32_t c = U'\uFFFD';
        if (read.converted && read.bytes.size() == 4) {
            // Little-endian: 10 04 00 00 gives U+0410. The fourth byte is zero for every code
            // point up to U+10FFFF.
            c = static_cast<char32_t>(read.bytes[0] | read.bytes[1] << 8 | read.bytes[2] << 16);
            byteOf_.emplace(c, static_cast<char>(b));
        }
        appendUtf8(utf8Of_[static_cast<std::size_t>(b)], c);
    }
}

std::string SingleByteCharset::toUtf8(std::string_view bytes) const {
    std::string out;
    // Where char is signed, bytes from 80h up would be negative indexes without the cast.
    for (const char b : bytes) out += utf8Of_[static_cast<unsigned char>(b)];
    return out;
}

std::string SingleByteCharset::fromUtf8(std::string_view utf8) const {
    std::string out;
    for (const char32_t c : codePoints(utf8)) {
        const auto found = byteOf_.find(c);
        out += found != byteOf_.end() ? found->second : '?';
    }
    return out;
}

} // namespace qts::test
