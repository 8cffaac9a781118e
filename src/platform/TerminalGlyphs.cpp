#include "platform/TerminalGlyphs.h"

#include "codepages/CodePageCharacters.h"
#include "codepages/Utf8.h"
#include "codepages/Cp866.h"
#include "codepages/LookAlikes.h"

#include <string>

namespace qts {

namespace {

// Whether `byte` of a single-byte `page` is shown as a character by a terminal of that page.
// C0 and DEL are controls everywhere. 80h-9Fh are the C1 controls to a terminal that takes
// 8-bit controls (xterm unless told otherwise, the Linux console's CSI at 9Bh): KOI8-R and
// Windows-1251 have no Russian letter there, so nothing is sent there; CP866 has its
// capitals there, which its terminals show, all but 9Bh (Ы), the CSI of the Linux console.
bool showable(CodePage page, int byte) noexcept {
    if (byte < 0x20 || byte == 0x7F) return false;
    if (byte == 0x9B) return false;
    if (byte >= 0x80 && byte <= 0x9F) return page == CodePage::Cp866;
    return true;
}

int showableByte(CodePage page, char32_t c) noexcept {
    const int byte = byteOf(page, c);
    return byte >= 0 && showable(page, byte) ? byte : -1;
}

// The byte that stands for `c` on a terminal of `page`.
char singleByteGlyph(CodePage page, char32_t c) noexcept {
    if (const int byte = showableByte(page, c); byte >= 0) return static_cast<char>(byte);
    // A capital letter that cannot be sent (Ы of CP866) is read right as its small letter.
    if (c >= U'\u0410' && c <= U'\u042F') {
        if (const int small = showableByte(page, c + 0x20); small >= 0) return static_cast<char>(small);
    }
    if (c == U'\u00A0') return ' '; // the no-break space is a blank
    const LookAlike alike = lookAlikeOf(c);
    for (const char32_t kin : alike.kin) {
        if (const int byte = showableByte(page, kin); byte >= 0) return static_cast<char>(byte);
    }
    return alike.ascii >= 0x20 && alike.ascii < 0x7F ? alike.ascii : '?';
}

} // namespace

TerminalGlyphs::TerminalGlyphs(CodePage terminal) {
    for (int b = 0; b < 256; ++b) {
        const char32_t c = cp866ToUnicode(static_cast<std::uint8_t>(b));
        Glyph& glyph = glyphs_[static_cast<std::size_t>(b)];
        if (terminal == CodePage::Utf8) {
            std::string utf8;
            appendUtf8(utf8, c);
            std::copy(utf8.begin(), utf8.end(), glyph.bytes);
            glyph.length = static_cast<std::uint8_t>(utf8.size());
        } else {
            glyph.bytes[0] = singleByteGlyph(terminal, c);
            glyph.length = 1;
        }
    }
}

} // namespace qts
