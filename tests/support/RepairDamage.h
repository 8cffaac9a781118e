#pragma once

// Text damaged by a chain of wrong readings, made with glibc's iconv alone: each byte read as
// the page through iconv ("?" where iconv refuses it), and a key's letter map from the
// Russian letters' bytes in its two pages, as iconv writes them.

#include "support/IconvOracle.h"
#include "codepages/ModeTranslation.h"
#include "codepages/RepairChain.h"

#include <array>
#include <string>
#include <string_view>

namespace qts {

inline std::string damagedBy(const RepairChain& chain, std::string_view utf8) {
    std::string data = encodedIn(utf8, chain.source);
    for (std::size_t r = 0; r < chain.count; ++r) {
        const WrongReading& reading = chain.readings[r];
        if (reading.savedWith != ConversionMode::None) {
            const CodePage x = sourceCodePage(reading.savedWith), y = targetCodePage(reading.savedWith);
            std::array<char, 256> map{};
            for (int b = 0; b < 256; ++b) map[b] = static_cast<char>(b);
            std::string letters;
            for (const char32_t c : russianLetters) {
                letters.clear();
                if (c < 0x800) {
                    letters.push_back(static_cast<char>(0xC0 | (c >> 6)));
                    letters.push_back(static_cast<char>(0x80 | (c & 0x3F)));
                }
                map[static_cast<unsigned char>(encodedIn(letters, x)[0])] = encodedIn(letters, y)[0];
            }
            for (char& b : data) b = map[static_cast<unsigned char>(b)];
            continue;
        }
        IconvOracle read(std::string(readingPageName(reading.readAs)).c_str(), "UTF-8");
        std::string saved;
        for (const char b : data) {
            const auto one = read.convertText(std::string_view(&b, 1));
            saved += one ? *one : std::string("?");
        }
        data = saved;
    }
    return data;
}

inline std::span<const std::uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

} // namespace qts
