#pragma once

#include "codepages/CodePageTables.h"

#include <cstddef>
#include <string_view>

namespace qts {

// A CP866 text made at compile time from a UTF-8 literal of ASCII and Russian letters, so
// the program's Russian texts stay readable in the source and are stored as the CP866
// bytes the screen shows. Any other character fails to compile.
template <std::size_t N>
class Cp866Text {
public:
    consteval Cp866Text(const char (&utf8)[N]) { // NOLINT: implicit by design
        std::size_t i = 0;
        while (i + 1 < N) {
            const auto lead = static_cast<unsigned char>(utf8[i]);
            if (lead < 0x80) {
                bytes_[size_++] = static_cast<char>(lead);
                ++i;
                continue;
            }
            if ((lead & 0xE0) != 0xC0 || i + 2 >= N) throw "not a two-byte UTF-8 character";
            const unsigned c = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            bytes_[size_++] = static_cast<char>(fromCyrillic(c));
            i += 2;
        }
    }

    constexpr std::string_view view() const noexcept { return {bytes_, size_}; }
    constexpr operator std::string_view() const noexcept { return view(); } // NOLINT

private:
    static consteval unsigned fromCyrillic(unsigned c) {
        const bool russian = (c >= 0x410 && c < 0x450) || c == 0x401 || c == 0x451;
        if (russian)
            for (unsigned i = 0; i < cp866High.size(); ++i)
                if (cp866High[i] == c) return 0x80 + i;
        throw "not a Russian letter";
    }

    char bytes_[N]{};
    std::size_t size_ = 0;
};

} // namespace qts
