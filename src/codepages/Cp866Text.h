#pragma once

#include "codepages/CodePageCharacters.h"
#include "codepages/Utf8.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qts {

// A CP866 text made at compile time from a UTF-8 literal of ASCII and Russian letters, so
// the program's Russian texts stay readable in the source and are stored as the CP866
// bytes the screen shows. Any other character fails to compile.
template <std::size_t N>
class Cp866Text {
public:
    consteval Cp866Text(const char (&utf8)[N]) { // NOLINT: implicit by design
        std::uint8_t text[N]{};
        for (std::size_t i = 0; i + 1 < N; ++i) text[i] = static_cast<std::uint8_t>(utf8[i]);
        for (std::size_t i = 0; i + 1 < N;) {
            const Utf8Sequence s = readUtf8(text + i, N - 1 - i);
            if (s.status != Utf8Sequence::Status::Character) throw "not UTF-8";
            bytes_[size_++] = static_cast<char>(s.character < 0x80 ? s.character : fromCyrillic(s.character));
            i += s.length;
        }
    }

    constexpr std::string_view view() const noexcept { return {bytes_, size_}; }
    constexpr operator std::string_view() const noexcept { return view(); } // NOLINT

private:
    static consteval unsigned fromCyrillic(char32_t c) {
        if (isLetterOf(CodePage::Cp866, c)) return static_cast<unsigned>(byteOf(CodePage::Cp866, c));
        throw "not a Russian letter";
    }

    char bytes_[N]{};
    std::size_t size_ = 0;
};

} // namespace qts
