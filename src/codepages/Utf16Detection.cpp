#include "codepages/Utf16Detection.h"

#include "codepages/TextPlausibility.h"
#include "codepages/Utf16.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace qts {

namespace {

// At least this many units before the pattern alone names UTF-16.
constexpr std::size_t fewestUnits = 4;
// The share of text units the pattern needs, beside a few characters of other kinds, and the
// share of them that are ASCII, Latin-1 or Cyrillic: the units of punctuation are as much a
// space and a byte of ASCII.
constexpr double textShare = 0.9;
constexpr double patternShare = 0.5;

// A unit plain text in UTF-16 is made of: ASCII and Latin-1 that are not controls (line
// ends and tabs are), Cyrillic, general punctuation (— « » …) and letterlike symbols (№).
constexpr bool isTextUnit(char16_t unit) noexcept {
    if (unit < 0x20) return unit == u'\n' || unit == u'\r' || unit == u'\t';
    if (unit < 0x7F) return true;
    if (unit < 0xA0) return false;
    return unit < 0x100 || (unit >= 0x400 && unit < 0x530) || (unit >= 0x2000 && unit < 0x2200);
}

struct Reading {
    std::size_t units = 0;
    std::size_t text = 0;
    std::size_t pattern = 0; // units of 00xxh and 04xxh
    bool valid = true; // no lone surrogate, but for a pair the sample's end cuts
};

template <ByteOrder order>
Reading readAs(std::span<const std::uint8_t> sample) noexcept {
    Reading r;
    for (std::size_t i = 0; i + 1 < sample.size();) {
        const Utf16Sequence s = readUtf16<order>(sample.data() + i, sample.size() - i);
        if (s.status == Utf16Sequence::Status::Invalid) {
            r.valid = false;
            return r;
        }
        if (s.status == Utf16Sequence::Status::Incomplete) break;
        ++r.units;
        const bool text = s.length == 2 && isTextUnit(static_cast<char16_t>(s.character));
        r.text += text;
        r.pattern += text && (s.character < 0x100 || (s.character >= 0x400 && s.character < 0x500));
        i += s.length;
    }
    return r;
}

// The language of the text, from its first few thousand characters: plenty to tell the six
// apart, and small enough to decode on the stack.
template <ByteOrder order>
std::optional<Language> languageOf(std::span<const std::uint8_t> text) noexcept {
    std::array<char32_t, 4096> characters;
    std::size_t n = 0;
    for (std::size_t i = 0; i + 1 < text.size() && n < characters.size();) {
        const Utf16Sequence s = readUtf16<order>(text.data() + i, text.size() - i);
        if (s.status != Utf16Sequence::Status::Character) break;
        characters[n++] = s.character;
        i += s.length;
    }
    const Plausibility p = plausibilityOf(std::u32string_view(characters.data(), n));
    return p.letters > 0 ? std::optional(p.language) : std::nullopt;
}

Detection named(CodePage page, double confidence, std::span<const std::uint8_t> text) noexcept {
    const std::optional<Language> language = page == CodePage::Utf16Le ? languageOf<ByteOrder::Little>(text)
                                                                       : languageOf<ByteOrder::Big>(text);
    return {page, false, confidence, std::nullopt, std::nullopt, language};
}

} // namespace

bool opensWithByteOrderMark(CodePage page, std::span<const std::uint8_t> sample) noexcept {
    return isUtf16(page) && !marksByteOrder(page) && sample.size() >= 2 &&
           isByteOrderMark(sample.data(), byteOrderOf(page));
}

std::optional<Detection> detectUtf16(std::span<const std::uint8_t> sample) noexcept {
    sample = sample.first(std::min(sample.size(), utf16SampleLimit));
    // A mark that the text after it does not break. FF FE and FE FF are also "яю" and "юя" in
    // CP1251: after them the units must read as text, or hold the NUL that UTF-16 of any
    // alphabet's text has (its spaces), which a single-byte text never has.
    for (const CodePage page : {CodePage::Utf16Le, CodePage::Utf16Be}) {
        if (!opensWithByteOrderMark(page, sample)) continue;
        const auto rest = sample.subspan(2);
        const Reading r = page == CodePage::Utf16Le ? readAs<ByteOrder::Little>(rest) : readAs<ByteOrder::Big>(rest);
        const bool text = static_cast<double>(r.text) >= patternShare * static_cast<double>(r.units) ||
                          std::find(rest.begin(), rest.end(), std::uint8_t{0}) != rest.end();
        if (r.valid && text) return named(page, 1.0, rest);
    }
    const Reading little = readAs<ByteOrder::Little>(sample);
    const Reading big = readAs<ByteOrder::Big>(sample);
    const auto share = [](const Reading& r) {
        if (!r.valid || r.units < fewestUnits || static_cast<double>(r.pattern) < patternShare * static_cast<double>(r.units))
            return 0.0;
        return static_cast<double>(r.text) / static_cast<double>(r.units);
    };
    const double l = share(little), b = share(big);
    if (std::max(l, b) < textShare) return std::nullopt;
    return l >= b ? named(CodePage::Utf16Le, l, sample) : named(CodePage::Utf16Be, b, sample);
}

} // namespace qts
