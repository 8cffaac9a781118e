#pragma once

#include "codepages/CodePage.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace qts {

// The bytes that show each CP866 cell on a terminal of a code page. UTF-8: the cell's glyph
// in UTF-8. A single-byte page: the glyph's byte in that page where it has one that no
// terminal takes as a control, else the look-alike of the glyph that it can show (the kin
// it has, else the ASCII form). No cell ever becomes a control byte.
class TerminalGlyphs {
public:
    explicit TerminalGlyphs(CodePage terminal);

    std::string_view of(std::uint8_t cell) const noexcept {
        const Glyph& g = glyphs_[cell];
        return {g.bytes, g.length};
    }

private:
    struct Glyph {
        char bytes[3]; // UTF-8: every CP866 glyph lies in the first plane
        std::uint8_t length;
    };
    std::array<Glyph, 256> glyphs_{};
};

} // namespace qts
