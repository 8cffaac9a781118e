#pragma once

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qts::test {

// A terminal's single-byte character set, as luit plays it between a program and a UTF-8
// terminal: the program's bytes become the screen's characters, typed characters become the
// bytes the program reads. Built with glibc's iconv from the set's name (KOI8-R, CP1251,
// IBM866), so it shares nothing with the program's own tables.
class SingleByteCharset {
public:
    explicit SingleByteCharset(const std::string& name);

    // A byte the set leaves undefined reads as U+FFFD.
    std::string toUtf8(std::string_view bytes) const;
    // A character the set lacks is sent as '?'.
    std::string fromUtf8(std::string_view utf8) const;

private:
    std::array<std::string, 256> utf8Of_;
    std::unordered_map<char32_t, char> byteOf_;
};

} // namespace qts::test
