#pragma once

// The one character the UTF-8 vector kernels cannot take in their stride, converted by
// itself. Included by each kernel's file, which compiles it with its own vector flags: the
// functions have internal linkage, so no file's copy can stand in for another's.

#include "codepages/TranscoderAvx2.h"
#include "codepages/Utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qts {

// The character of a valid two- or three-byte UTF-8 sequence at `p`, else 0.
static inline char32_t twoOrThreeBytes(const std::uint8_t* p, std::size_t available) noexcept {
    const Utf8Sequence s = readUtf8(p, available);
    return s.status == Utf8Sequence::Status::Character && s.length >= 2 && s.length <= 3 ? s.character : 0;
}

// Converts the character at in[n] by the direct tables, moving `n` and `p` past it (and
// counting a look-alike); false, with nothing moved, where the portable code must take it.
static inline bool convertDirectCharacter(const Avx2Direct& direct, const std::uint8_t* in, std::size_t inSize,
                                          std::size_t& n, std::uint8_t* out, std::size_t outSize,
                                          std::size_t& p, std::uint64_t& replaced) noexcept {
    const char32_t c = twoOrThreeBytes(in + n, inSize - n);
    if (c == 0 || c >= direct.directSize || outSize - p < 8) return false;
    if (direct.byteOf[c] != 0) {
        out[p++] = direct.byteOf[c];
    } else {
        if (direct.strict || direct.formOf[c] == 0) return false;
        const std::uint8_t* form = direct.forms + 9 * direct.formOf[c];
        std::memcpy(out + p, form + 1, 8);
        p += form[0];
        ++replaced;
    }
    n += c < 0x800 ? 2 : 3;
    return true;
}

} // namespace qts
