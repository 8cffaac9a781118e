#include "SingleByteCharset.h"

#include "codepages/Cp866.h"
#include "codepages/Utf8.h"

#include <iconv.h>

#include <stdexcept>

namespace qts::test {

namespace {

// The code points of valid UTF-8 (what the terminal encoder and the tests write).
std::u32string codePoints(std::string_view utf8) {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length && i + static_cast<std::size_t>(k) < utf8.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
        out += c;
        i += static_cast<std::size_t>(length);
    }
    return out;
}

} // namespace

SingleByteCharset::SingleByteCharset(const std::string& name) {
    const iconv_t cd = ::iconv_open("UTF-32LE", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open " + name);
    for (int b = 0; b < 256; ++b) {
        char in = static_cast<char>(b);
        char out[8] = {};
        char* inPtr = &in;
        char* outPtr = out;
        std::size_t inLeft = 1;
        std::size_t outLeft = sizeof out;
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char32_t c = U'\uFFFD';
        if (::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) &&
            outLeft == sizeof out - 4) {
            c = static_cast<char32_t>(static_cast<unsigned char>(out[0]) |
                                      static_cast<unsigned char>(out[1]) << 8 |
                                      static_cast<unsigned char>(out[2]) << 16);
            byteOf_.emplace(c, in);
        }
        appendUtf8(utf8Of_[static_cast<std::size_t>(b)], c);
    }
    ::iconv_close(cd);
}

std::string SingleByteCharset::toUtf8(std::string_view bytes) const {
    std::string out;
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
