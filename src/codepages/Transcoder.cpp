#include "codepages/Transcoder.h"

#include "codepages/CodePageCharacters.h"
#include "codepages/CpuFeatures.h"
#include "codepages/LookAlikes.h"
#include "codepages/Utf16.h"
#include "codepages/Utf8.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace qts {

namespace {

using Tables = Transcoder::Tables;

constexpr std::uint64_t highBits = 0x8080808080808080u;
constexpr char32_t replacementCharacter = U'\uFFFD';

// The byte of `c` in the single-byte target, or -1 when the target lacks it.
int targetByte(const Tables& t, char32_t c) noexcept {
    if (c < 0x80) return static_cast<int>(c);
    if (c < Transcoder::directLimit && t.byteOfCharacter[c] != 0) return t.byteOfCharacter[c];
    return -1;
}

// The one byte that stands for `c` in the target: the first kin it has, else the ASCII form.
std::uint8_t oneByteLookAlike(const Tables& t, const LookAlike& l) noexcept {
    for (char32_t k : l.kin)
        if (const int b = targetByte(t, k); b >= 0) return static_cast<std::uint8_t>(b);
    return static_cast<std::uint8_t>(l.ascii);
}

// What stands for `c` from UTF-8 in the target, written at `out` (room for 8 bytes); returns
// its length.
std::size_t textLookAlike(const Tables& t, char32_t c, std::uint8_t* out) noexcept {
    const LookAlike l = lookAlikeOf(c);
    if (l.invisible) return 0;
    if (!l.text.empty() && l.text.size() <= 8 &&
        std::all_of(l.text.begin(), l.text.end(), [&](char32_t k) { return targetByte(t, k) >= 0; })) {
        for (std::size_t i = 0; i < l.text.size(); ++i)
            out[i] = static_cast<std::uint8_t>(targetByte(t, l.text[i]));
        return l.text.size();
    }
    out[0] = oneByteLookAlike(t, l);
    return 1;
}

// The most bytes a look-alike from UTF-8 takes per byte of the character it stands for.
constexpr std::uint8_t textExpansion() noexcept {
    std::size_t most = 1;
    auto consider = [&](char32_t c, std::u32string_view text) {
        std::size_t bytes = text.size(); // each a byte of the target
        most = std::max(most, (bytes + utf8Length(c) - 1) / utf8Length(c));
    };
    for (const LookAlike& l : symbolLookAlikes) consider(l.character, l.text);
    for (std::size_t i = 0; i < std::size(latinLetters); ++i)
        consider(latinLettersFirst + static_cast<char32_t>(i), latinLetters[i]);
    return static_cast<std::uint8_t>(most);
}
static_assert(sizeof(Tables::utf8) == 256 * 4, "the AVX2 kernel reads the table as 4 bytes a byte");
static_assert(sizeof(Tables::Form) == 9, "the AVX2 kernel reads the forms as 9 bytes each");

constexpr bool noPageHasTheReplacementCharacter() noexcept {
    for (const CodePage page : allCodePages)
        for (const char32_t c : upperHalf(page))
            if (c == replacementCharacter) return false;
    return true;
}
static_assert(noPageHasTheReplacementCharacter(), "the AVX-512 kernel counts each U+FFFD to UTF-8 as an undefined byte");
static_assert(std::size(symbolLookAlikes) + std::size(latinLetters) + boxDrawing.size() <
              std::tuple_size_v<decltype(Transcoder::Tables::forms)>);
static_assert(std::all_of(std::begin(symbolLookAlikes), std::end(symbolLookAlikes),
                          [](const LookAlike& l) { return l.text.size() <= 8; }));

// A combining mark after the letter it belongs to: the breve of й and the diaeresis of ё, as
// texts in decomposed form write them. Returns the composed letter, or 0.
constexpr char32_t composed(char32_t letter, char32_t mark) noexcept {
    if (mark == U'\u0306') return letter == U'и' ? U'й' : letter == U'И' ? U'Й' : 0;
    if (mark == U'\u0308') return letter == U'е' ? U'ё' : letter == U'Е' ? U'Ё' : 0;
    return 0;
}

constexpr bool isCombiningMark(char32_t c) noexcept { return c >= 0x300 && c <= 0x36F; }

// Whether `c` becomes, in the single-byte target, a letter a combining mark after it composes
// with: и, И, е, Е, or what stands for them.
bool becomesComposingLetter(const Tables& t, char32_t c) noexcept {
    int byte = targetByte(t, c);
    if (byte < 0 && c < Transcoder::directLimit && t.formOf[c] != 0) {
        const auto& form = t.forms[t.formOf[c]];
        if (form.length == 1) byte = form.bytes[0];
    }
    if (byte < 0x80) return false;
    for (const char32_t letter : {U'и', U'И', U'е', U'Е'}) {
        if (targetByte(t, letter) == byte) return true;
    }
    return false;
}

// Where a block that does not end the stream stops, with look-alikes into a single-byte
// page: before its last character when that becomes a letter a combining mark composes with
// (и, И, е, Е; and what stands for them) and nothing follows it but the first byte of a mark,
// so that a mark at the start of the next block still composes with it; else at its end.
// The letter and the byte are 3 bytes at most, the tail a block may leave for the next.
std::size_t beforeOpenLetter(const Tables& t, std::span<const std::uint8_t> in) noexcept {
    std::size_t end = in.size();
    if (end > 0 && (in[end - 1] == 0xCC || in[end - 1] == 0xCD)) --end; // how U+0300-U+036F begin
    if (end < 2) return in.size();
    const std::size_t start = end - 2; // each of the letters is two bytes in UTF-8
    const Utf8Sequence s = readUtf8(in.data() + start, 2);
    if (s.status != Utf8Sequence::Status::Character) return in.size();
    return becomesComposingLetter(t, s.character) ? start : in.size();
}

// How far a conversion has come; the portable steps and the AVX2 kernels take turns on it.
struct Cursor {
    std::size_t consumed = 0;
    std::size_t produced = 0;
    std::uint64_t replaced = 0;
    std::optional<TranscodeFault> fault;
    bool blocked = false; // by the room left, or by a sequence the next block completes

    BlockResult result() const noexcept { return {consumed, produced, replaced, fault}; }
    bool stopped() const noexcept { return blocked || fault.has_value(); }
    Avx2Progress progress() const noexcept { return {consumed, produced, replaced}; }
    void take(const Avx2Progress& p) noexcept { consumed = p.consumed, produced = p.produced, replaced = p.replaced; }
};

// The portable steps convert from the cursor on until `limit` input bytes are consumed (or
// a little more, to end a character), or they stop.

// Omit: the flagged bytes are left out, so the output runs behind the input; no vectors.
void mapBytesOmitting(const Tables& t, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                      Cursor& c, std::size_t limit) noexcept {
    std::size_t n = c.consumed, produced = c.produced;
    for (; n < limit; ++n) {
        const std::uint8_t b = in[n];
        if (t.byteFlags[b] != 0) {
            ++c.replaced;
            continue;
        }
        if (produced == out.size()) {
            c.blocked = true;
            break;
        }
        out[produced++] = t.byteMap[b];
    }
    c.consumed = n, c.produced = produced;
}

// A map with no byte to flag (the letters-only ones) on the portable path: eight bytes at a
// time, skipping those below 80h.
void mapUnflaggedBytes(const ByteMap& map, const std::uint8_t* in, std::uint8_t* out, std::size_t size) noexcept {
    std::size_t n = 0;
    for (; n + 8 <= size; n += 8) {
        std::uint64_t word;
        std::memcpy(&word, in + n, 8);
        if ((word & highBits) != 0) {
            // Looked up from the loaded word, so no store can make the compiler reload a byte.
            std::uint64_t mapped = 0;
            for (int shift = 0; shift < 64; shift += 8) mapped |= std::uint64_t{map[(word >> shift) & 0xFF]} << shift;
            word = mapped;
        } else if (in == out) {
            continue;
        }
        std::memcpy(out + n, &word, 8);
    }
    for (; n < size; ++n) out[n] = map[in[n]];
}

void mapBytes(const Tables& t, CodePage from, bool strict, std::span<const std::uint8_t> in,
              std::span<std::uint8_t> out, Cursor& c, std::size_t limit) noexcept {
    const std::uint8_t* src = in.data();
    std::uint8_t* dst = out.data();
    std::size_t n = c.consumed;
    while (n < limit) {
        if (n + 8 <= limit) {
            std::uint64_t word;
            std::memcpy(&word, src + n, 8);
            if ((word & highBits) == 0) {
                if (src != dst) std::memcpy(dst + n, &word, 8);
                n += 8;
                continue;
            }
        }
        const std::size_t end = std::min(limit, n + 8);
        for (; n < end; ++n) {
            const std::uint8_t b = src[n];
            if (const std::uint8_t flags = t.byteFlags[b]; flags != 0) {
                if (strict) {
                    const bool undefined = flags & Transcoder::undefinedFlag;
                    c.consumed = c.produced = n;
                    c.fault = TranscodeFault{undefined ? TranscodeFaultKind::UndefinedByte : TranscodeFaultKind::Unmappable,
                                             n, undefined ? char32_t{b} : characterOf(from, b)};
                    return;
                }
                ++c.replaced;
            }
            dst[n] = t.byteMap[b];
        }
    }
    c.consumed = c.produced = n;
}

void toUtf8(const Tables& t, Unmappable policy, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
            Cursor& c, std::size_t limit) noexcept {
    const std::uint8_t* src = in.data();
    std::uint8_t* dst = out.data();
    std::size_t n = c.consumed, produced = c.produced;
    while (n < limit) {
        const std::size_t room = out.size() - produced;
        if (n + 8 <= limit && room >= 8) {
            std::uint64_t word;
            std::memcpy(&word, src + n, 8);
            if ((word & highBits) == 0) {
                std::memcpy(dst + produced, &word, 8);
                n += 8, produced += 8;
                continue;
            }
        }
        const std::uint8_t b = src[n];
        const auto& bytes = t.utf8[b];
        const std::size_t length = bytes[3];
        if (length > room) {
            c.blocked = true;
            break;
        }
        if (t.byteFlags[b] != 0) {
            if (policy == Unmappable::Strict) {
                c.fault = TranscodeFault{TranscodeFaultKind::UndefinedByte, n, b};
                break;
            }
            ++c.replaced;
            if (policy == Unmappable::Omit) {
                ++n;
                continue;
            }
        }
        if (room >= 4) std::memcpy(dst + produced, bytes.data(), 4); // one store; the 4th byte is overwritten or left beyond
        else std::copy_n(bytes.data(), length, dst + produced);
        produced += length;
        ++n;
    }
    c.consumed = n, c.produced = produced;
}

// With look-alikes, what UTF-8 into the single-byte page `to` writes for a character the
// page lacks: a combining mark composes with the letter before it (and is left out, counted),
// any other character becomes its look-alike. False when the look-alike does not fit.
bool writeLookAlike(const Tables& t, CodePage to, char32_t ch, std::span<std::uint8_t> out,
                    std::size_t& produced) noexcept {
    if (isCombiningMark(ch)) {
        if (produced != 0)
            if (const char32_t whole = composed(characterOf(to, out[produced - 1]), ch); whole != 0)
                out[produced - 1] = static_cast<std::uint8_t>(targetByte(t, whole));
        return true;
    }
    std::uint8_t form[8];
    const std::uint8_t* bytes = form;
    std::size_t length;
    if (ch < Transcoder::directLimit && t.formOf[ch] != 0) {
        const auto& known = t.forms[t.formOf[ch]];
        bytes = known.bytes, length = known.length;
    } else {
        length = textLookAlike(t, ch, form);
    }
    if (length > out.size() - produced) return false;
    std::memcpy(out.data() + produced, bytes, length);
    produced += length;
    return true;
}

// The single-byte target of a conversion from UTF-8; none for UTF-8 to UTF-8, which checks
// the text and copies it.
struct Utf8Target {
    const Tables* tables;
    CodePage page;
};

// UTF-8 in: into the single-byte target, or checked and copied.
void fromUtf8(Utf8Target target, Unmappable policy, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
              BlockPlace place, Cursor& c, std::size_t limit) noexcept {
    const std::uint8_t* src = in.data();
    std::uint8_t* dst = out.data();
    std::size_t n = c.consumed, produced = c.produced;
    while (n < limit) {
        const std::size_t room = out.size() - produced;
        if (n + 8 <= in.size() && room >= 8) {
            std::uint64_t word;
            std::memcpy(&word, src + n, 8);
            if ((word & highBits) == 0) {
                std::memcpy(dst + produced, &word, 8);
                n += 8, produced += 8;
                continue;
            }
        }
        const Utf8Sequence s = readUtf8(src + n, in.size() - n);
        if (s.status == Utf8Sequence::Status::Incomplete && !place.endsStream) {
            c.blocked = true;
            break;
        }
        // Left out byte by byte, a stray byte or a broken sequence goes as iconv -c drops it.
        if (s.status == Utf8Sequence::Status::Invalid && policy == Unmappable::Omit) {
            ++c.replaced;
            ++n;
            continue;
        }
        if (s.status != Utf8Sequence::Status::Character) {
            c.fault = TranscodeFault{TranscodeFaultKind::InvalidUtf8, n, src[n]};
            break;
        }
        const char32_t ch = s.character;
        const int b = target.tables ? targetByte(*target.tables, ch) : -1;
        if (!target.tables || b >= 0) {
            const std::size_t length = target.tables ? 1 : s.length;
            if (length > room) {
                c.blocked = true;
                break;
            }
            if (target.tables) dst[produced] = static_cast<std::uint8_t>(b);
            else std::memcpy(dst + produced, src + n, length);
            produced += length;
            n += s.length;
            continue;
        }
        if (policy == Unmappable::Strict) {
            c.fault = TranscodeFault{TranscodeFaultKind::Unmappable, n, ch};
            break;
        }
        if (policy == Unmappable::LookAlike && !writeLookAlike(*target.tables, target.page, ch, out, produced)) {
            c.blocked = true;
            break;
        }
        ++c.replaced;
        n += s.length;
    }
    c.consumed = n, c.produced = produced;
}

// UTF-16 on either side: a character read from the source, written into the target, one at
// a time. A reader reads the character at the start of some bytes, a writer writes one.

struct SourceCharacter {
    enum class Status : std::uint8_t { Character, Incomplete, Invalid };
    Status status;
    std::uint8_t length;
    char32_t character;
};

// A sequence as the codec read it.
template <class Sequence>
SourceCharacter sourceCharacter(const Sequence& s) noexcept {
    using S = SourceCharacter::Status;
    const S status = s.status == Sequence::Status::Character    ? S::Character
                     : s.status == Sequence::Status::Incomplete ? S::Incomplete
                                                                : S::Invalid;
    return {status, s.length, s.character};
}

template <ByteOrder order>
struct Utf16Reader {
    static constexpr std::size_t unit = 2; // what Omit leaves out of what is not UTF-16
    static constexpr TranscodeFaultKind invalid = TranscodeFaultKind::InvalidUtf16;

    static SourceCharacter read(const std::uint8_t* p, std::size_t available) noexcept {
        return sourceCharacter(readUtf16<order>(p, available));
    }
    // The lone surrogate, or the byte the stream ends with inside a unit.
    static char32_t faultValue(const std::uint8_t* p, std::size_t available) noexcept {
        return available >= 2 ? char32_t{readUnit<order>(p)} : char32_t{p[0]};
    }
};

struct Utf8Reader {
    static constexpr std::size_t unit = 1;
    static constexpr TranscodeFaultKind invalid = TranscodeFaultKind::InvalidUtf8;

    static SourceCharacter read(const std::uint8_t* p, std::size_t available) noexcept {
        return sourceCharacter(readUtf8(p, available));
    }
    static char32_t faultValue(const std::uint8_t* p, std::size_t) noexcept { return p[0]; }
};

// A writer's answer: the bytes written; 0 when they do not fit; lacks when the target has no
// such character.
constexpr std::ptrdiff_t lacks = -1;

template <ByteOrder order>
struct Utf16Writer {
    static std::ptrdiff_t write(char32_t c, std::uint8_t* out, std::size_t room) noexcept {
        const std::size_t length = c < 0x10000 ? 2 : 4;
        if (length > room) return 0;
        return static_cast<std::ptrdiff_t>(writeUtf16<order>(c, out));
    }
};

struct Utf8Writer {
    static std::ptrdiff_t write(char32_t c, std::uint8_t* out, std::size_t room) noexcept {
        if (room >= 4) return static_cast<std::ptrdiff_t>(writeUtf8(c, out));
        std::uint8_t bytes[4];
        const std::size_t length = writeUtf8(c, bytes);
        if (length > room) return 0;
        std::memcpy(out, bytes, length);
        return static_cast<std::ptrdiff_t>(length);
    }
};

struct SingleByteWriter {
    const Tables& tables;

    std::ptrdiff_t write(char32_t c, std::uint8_t* out, std::size_t room) const noexcept {
        const int b = targetByte(tables, c);
        if (b < 0) return lacks;
        if (room == 0) return 0;
        *out = static_cast<std::uint8_t>(b);
        return 1;
    }
};

// Characters from the reader's source into the writer's target, as fromUtf8 converts them:
// what is not valid is a fault (left out unit by unit with Omit), a character the target
// lacks is a fault, left out or written as its look-alike (a combining mark composing with
// the letter before it) into the single-byte page `to`.
template <class Reader, class Writer>
void transcodeCharacters(const Writer& writer, const Tables& t, CodePage to, Unmappable policy,
                         std::span<const std::uint8_t> in, std::span<std::uint8_t> out, bool endsStream,
                         Cursor& c, std::size_t limit) noexcept {
    const std::uint8_t* src = in.data();
    std::uint8_t* dst = out.data();
    std::size_t n = c.consumed, produced = c.produced;
    while (n < limit) {
        const std::size_t available = in.size() - n;
        const SourceCharacter r = Reader::read(src + n, available);
        if (r.status == SourceCharacter::Status::Incomplete && !endsStream) {
            c.blocked = true;
            break;
        }
        if (r.status == SourceCharacter::Status::Invalid && policy == Unmappable::Omit) {
            ++c.replaced;
            n += Reader::unit;
            continue;
        }
        if (r.status != SourceCharacter::Status::Character) {
            c.fault = TranscodeFault{Reader::invalid, n, Reader::faultValue(src + n, available)};
            break;
        }
        const std::ptrdiff_t written = writer.write(r.character, dst + produced, out.size() - produced);
        if (written > 0) {
            produced += static_cast<std::size_t>(written);
            n += r.length;
            continue;
        }
        if (written == 0) {
            c.blocked = true;
            break;
        }
        if (policy == Unmappable::Strict) {
            c.fault = TranscodeFault{TranscodeFaultKind::Unmappable, n, r.character};
            break;
        }
        if (policy == Unmappable::LookAlike && !writeLookAlike(t, to, r.character, out, produced)) {
            c.blocked = true;
            break;
        }
        ++c.replaced;
        n += r.length;
    }
    c.consumed = n, c.produced = produced;
}

// A single-byte page into UTF-16: each byte's unit from the table (U+FFFD, counted, for a
// byte the page leaves undefined, or a fault, or nothing).
void singleByteToUtf16(const Tables& t, Unmappable policy, std::span<const std::uint8_t> in,
                       std::span<std::uint8_t> out, Cursor& c) noexcept {
    const std::uint8_t* src = in.data();
    std::uint8_t* dst = out.data();
    std::size_t n = c.consumed, produced = c.produced;
    // Eight bytes at a time while none of them is flagged, one by one past a flagged one.
    std::size_t oneByOne = n;
    for (; n < in.size(); ++n) {
        if (n >= oneByOne && n + 8 <= in.size() && out.size() - produced >= 16) {
            std::uint8_t flags = 0;
            for (std::size_t k = 0; k < 8; ++k) flags |= t.byteFlags[src[n + k]];
            if (flags == 0) {
                for (std::size_t k = 0; k < 8; ++k) std::memcpy(dst + produced + 2 * k, t.utf16[src[n + k]].data(), 2);
                n += 7, produced += 16;
                continue;
            }
            oneByOne = n + 8;
        }
        const std::uint8_t b = src[n];
        if (t.byteFlags[b] != 0) {
            if (policy == Unmappable::Strict) {
                c.fault = TranscodeFault{TranscodeFaultKind::UndefinedByte, n, b};
                break;
            }
            ++c.replaced;
            if (policy == Unmappable::Omit) continue;
        }
        if (out.size() - produced < 2) {
            c.blocked = true;
            break;
        }
        std::memcpy(dst + produced, t.utf16[b].data(), 2);
        produced += 2;
    }
    c.consumed = n, c.produced = produced;
}

// Where a block from UTF-16 that does not end the stream stops, with look-alikes into a
// single-byte page: before its last unit when that becomes a letter a combining mark
// composes with, as beforeOpenLetter stops UTF-8.
template <ByteOrder order>
std::size_t beforeOpenLetterUtf16(const Tables& t, std::span<const std::uint8_t> in) noexcept {
    const std::size_t end = in.size() - in.size() % 2;
    if (end < 2) return in.size();
    const char16_t unit = readUnit<order>(in.data() + end - 2);
    return unit < 0xD800 && becomesComposingLetter(t, unit) ? end - 2 : in.size();
}

// The most bytes of a single-byte page a look-alike takes per byte of a UTF-16 character it
// stands for: a character is two bytes at least.
constexpr std::uint8_t utf16TextExpansion() noexcept {
    std::size_t most = 1;
    for (const LookAlike& l : symbolLookAlikes) most = std::max(most, (l.text.size() + 1) / 2);
    for (const std::u32string_view text : latinLetters) most = std::max(most, (text.size() + 1) / 2);
    return static_cast<std::uint8_t>(most);
}

// The AVX2 tables, from the portable ones.
Avx2Table128 table128(const std::array<std::uint8_t, 128>& entries) noexcept {
    Avx2Table128 t{};
    for (int k = 0; k < 8; ++k)
        for (int low = 0; low < 16; ++low)
            t.rows[k][low] = static_cast<std::uint8_t>(entries[16 * k + low] ^ (k == 0 ? 0 : entries[16 * (k - 1) + low]));
    return t;
}

void addToSet(Avx2ByteSet& set, int byte) noexcept {
    set.byLow[byte & 0x0F] = static_cast<std::uint8_t>(set.byLow[byte & 0x0F] | 1 << ((byte >> 4) - 8));
}

} // namespace

Transcoder::Transcoder(TranscodeRule rule, TranscodeKernels kernels)
    : rule_(rule), avx2_(kernels != TranscodeKernels::Portable && cpuHasAvx2()),
      avx512_(kernels == TranscodeKernels::Fastest && avx2_ && cpuHasAvx512()), expansion_(1) {
    const bool singleFrom = isSingleByte(rule.from), singleTo = isSingleByte(rule.to);
    if (rule.lettersOnly && !(singleFrom && singleTo))
        throw std::invalid_argument("the letters-only rule converts between single-byte pages only");
    if (singleFrom)
        for (int i = 0; i < 128; ++i)
            if (upperHalf(rule.from)[i] == noCharacter) undefinedBytes_[undefinedCount_++] = static_cast<std::uint8_t>(0x80 + i);
    if (singleTo) {
        for (int i = 0; i < 128; ++i) {
            const char32_t c = upperHalf(rule.to)[i];
            if (c != noCharacter) tables_.byteOfCharacter[c] = static_cast<std::uint8_t>(0x80 + i);
        }
    }
    if (isUtf16(rule.from) || isUtf16(rule.to)) planUtf16();
    else if (!singleFrom && !singleTo) path_ = Path::Utf8Check;
    else if (singleFrom && singleTo) planByteMap();
    else if (singleFrom) planToUtf8();
    else planFromUtf8();
}

void Transcoder::planByteMap() {
    path_ = Path::ByteMap;
    if (rule_.lettersOnly) {
        tables_.byteMap = lettersOnlyMap(rule_.from, rule_.to, rule_.alphabet);
    } else {
        for (int b = 0; b < 256; ++b) {
            auto& to = tables_.byteMap[b];
            to = static_cast<std::uint8_t>(b);
            if (b < 0x80) continue;
            const char32_t c = characterOf(rule_.from, static_cast<std::uint8_t>(b));
            if (c == noCharacter) {
                to = '?';
                tables_.byteFlags[b] = undefinedFlag;
            } else if (const int direct = targetByte(tables_, c); direct >= 0) {
                to = static_cast<std::uint8_t>(direct);
            } else {
                to = oneByteLookAlike(tables_, lookAlikeOf(c));
                tables_.byteFlags[b] = replacedFlag;
            }
        }
    }
    const bool flagged = std::any_of(tables_.byteFlags.begin(), tables_.byteFlags.end(),
                                     [](std::uint8_t flags) { return flags != 0; });
    // A page to itself changes nothing but the bytes it leaves undefined.
    bool identity = !flagged;
    for (int b = 0; b < 256; ++b) identity = identity && tables_.byteMap[b] == b;
    if (identity) path_ = Path::Copy;
    omitsBytes_ = rule_.unmappable == Unmappable::Omit && flagged;
    if (!flagged) tables_.unflagged = qts::planByteMap(tables_.byteMap);
    std::array<std::uint8_t, 128> change{};
    for (int b = 0x80; b < 256; ++b) {
        change[b - 0x80] = static_cast<std::uint8_t>(tables_.byteMap[b] ^ b);
        if (tables_.byteFlags[b] != 0) addToSet(tables_.avx2ByteMap.flagged, b);
    }
    tables_.avx2ByteMap.change = table128(change);
}

void Transcoder::planToUtf8() {
    path_ = Path::ToUtf8;
    expansion_ = 3;
    for (int b = 0; b < 256; ++b) {
        char32_t c = characterOf(rule_.from, static_cast<std::uint8_t>(b));
        if (b != 0 && c == noCharacter) {
            c = replacementCharacter;
            tables_.byteFlags[b] = undefinedFlag;
        }
        tables_.utf8[b][3] = static_cast<std::uint8_t>(writeUtf8(c, tables_.utf8[b].data()));
    }
    std::array<std::uint8_t, 128> lowBits{};
    for (int b = 0x80; b < 256; ++b) {
        const char32_t c = characterOf(rule_.from, static_cast<std::uint8_t>(b));
        lowBits[b - 0x80] = c >= 0x400 && c < 0x480 ? static_cast<std::uint8_t>(c & 0x7F) : 0x80;
    }
    tables_.avx2ToUtf8.lowBits = table128(lowBits);
    for (int row = 0; row < 16; ++row) {
        std::uint8_t& base = tables_.avx2ToUtf8.rowBase[row];
        if (row < 8) {
            base = 0;
            continue;
        }
        const std::uint8_t* bits = &lowBits[static_cast<std::size_t>(row - 8) * 16];
        bool inOrder = (bits[0] & 0x8F) == 0;
        for (int low = 1; low < 16; ++low) inOrder = inOrder && bits[low] == bits[0] + low;
        base = inOrder ? bits[0] : 0x80;
    }
    // AVX-512: every character of two or three bytes; U+FFFD of an undefined byte only where
    // it is written (with look-alikes), counted.
    for (int b = 0x80; b < 256; ++b) {
        const auto& bytes = tables_.utf8[b];
        const bool written = tables_.byteFlags[b] == 0 || rule_.unmappable == Unmappable::LookAlike;
        const std::size_t i = static_cast<std::size_t>(b - 0x80);
        auto& t = tables_.avx512ToUtf8;
        const bool vectors = written && (bytes[3] == 2 || bytes[3] == 3);
        t.first[i] = vectors ? bytes[0] : avx512LeftByte;
        t.second[i] = bytes[1];
        t.third[i] = bytes[2];
    }
}

void Transcoder::planFromUtf8() {
    path_ = Path::FromUtf8;
    expansion_ = rule_.unmappable == Unmappable::LookAlike ? textExpansion() : 1;
    std::size_t formCount = 1;
    auto resolve = [&](char32_t c) {
        if (c >= directLimit || targetByte(tables_, c) >= 0) return;
        auto& form = tables_.forms[formCount];
        form.length = static_cast<std::uint8_t>(textLookAlike(tables_, c, form.bytes));
        tables_.formOf[c] = static_cast<std::uint16_t>(formCount++);
    };
    for (const LookAlike& l : symbolLookAlikes) resolve(l.character);
    for (std::size_t i = 0; i < std::size(latinLetters); ++i) resolve(latinLettersFirst + static_cast<char32_t>(i));
    for (std::size_t i = 0; i < boxDrawing.size(); ++i) resolve(boxDrawingFirst + static_cast<char32_t>(i));
    std::array<std::uint8_t, 128> letters{};
    for (int i = 0; i < 128; ++i) letters[i] = tables_.byteOfCharacter[0x400 + i];
    tables_.avx2FromUtf8.letters = table128(letters);
    std::copy(letters.begin(), letters.end(), tables_.avx512FromUtf8.letters);
}

void Transcoder::planUtf16() {
    const bool singleFrom = isSingleByte(rule_.from), singleTo = isSingleByte(rule_.to);
    if (singleTo) planFromUtf8(); // the look-alikes
    path_ = Path::Utf16;
    if (marksByteOrder(rule_.to)) markRoom_ = 2;
    if (singleFrom) {
        expansion_ = 2;
        const ByteOrder order = byteOrderOf(rule_.to);
        for (int b = 0; b < 256; ++b) {
            char32_t c = characterOf(rule_.from, static_cast<std::uint8_t>(b));
            if (b != 0 && c == noCharacter) {
                c = replacementCharacter;
                tables_.byteFlags[b] = undefinedFlag;
            }
            if (order == ByteOrder::Little) writeUnit<ByteOrder::Little>(static_cast<char16_t>(c), tables_.utf16[b].data());
            else writeUnit<ByteOrder::Big>(static_cast<char16_t>(c), tables_.utf16[b].data());
        }
    } else if (singleTo) {
        expansion_ = rule_.unmappable == Unmappable::LookAlike ? utf16TextExpansion() : 1;
    } else {
        // A UTF-8 byte of ASCII is a unit of two bytes; a unit is at most three bytes of UTF-8.
        expansion_ = isUtf16(rule_.from) && isUtf16(rule_.to) ? 1 : 2;
    }
}

bool Transcoder::sameLength() const noexcept {
    return path_ == Path::Copy || (path_ == Path::ByteMap && !omitsBytes_);
}

std::size_t Transcoder::maxOutputSize(std::size_t inputSize) const noexcept {
    return inputSize * expansion_ + markRoom_;
}

std::size_t Transcoder::firstUndefined(std::span<const std::uint8_t> in) const noexcept {
    std::size_t first = in.size();
    for (std::size_t k = 0; k < undefinedCount_; ++k) {
        const void* at = std::memchr(in.data(), undefinedBytes_[k], first);
        if (at != nullptr) first = static_cast<std::size_t>(static_cast<const std::uint8_t*>(at) - in.data());
    }
    return first;
}

BlockResult Transcoder::convert(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                BlockPlace place) const noexcept {
    if (!rule_.undefinedFaults || undefinedCount_ == 0) return convertCharacters(in, out, place);
    const std::size_t at = firstUndefined(in);
    if (at == in.size()) return convertCharacters(in, out, place);
    BlockResult result = convertCharacters(in.first(at), out, place);
    if (result.consumed == at && !result.fault)
        result.fault = TranscodeFault{TranscodeFaultKind::UndefinedByte, at, in[at]};
    return result;
}

BlockResult Transcoder::convertCharacters(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                          BlockPlace place) const noexcept {
    const bool strict = rule_.unmappable == Unmappable::Strict;
    // The kernels stop where a character is to be left out, as they stop at a fault: the
    // portable code leaves it out.
    const bool kernelsStop = rule_.unmappable != Unmappable::LookAlike;
    Cursor c;
    const Tables& t = tables_;
    if (omitsBytes_) {
        mapBytesOmitting(t, in, out, c, in.size());
        return c.result();
    }
    switch (path_) {
    case Path::Utf16: return convertUtf16(in, out, place);
    case Path::Copy: {
        const std::size_t n = std::min(in.size(), out.size());
        if (n != 0 && in.data() != out.data()) std::memmove(out.data(), in.data(), n);
        return {n, n, 0, std::nullopt};
    }
    case Path::Utf8Check:
        fromUtf8({nullptr, rule_.to}, rule_.unmappable, in, out, place, c, in.size());
        return c.result();
    case Path::FromUtf8:
        if (place.startsStream && in.size() >= 3 && in[0] == 0xEF && in[1] == 0xBB && in[2] == 0xBF)
            c.consumed = 3;
        break;
    case Path::ByteMap:
        if (t.unflagged.kernel != ByteMapPlan::Kernel::None) {
            const std::size_t n = std::min(in.size(), out.size());
            if (avx2_) runByteMapPlan(t.unflagged, t.byteMap, in.data(), out.data(), n);
            else mapUnflaggedBytes(t.byteMap, in.data(), out.data(), n);
            return {n, n, 0, std::nullopt};
        }
        break;
    default: break;
    }
    // Where a kernel stopped, the portable code takes one character (the kernels to and from
    // UTF-8 convert what comes before it), or the vector of the byte map.
    const std::size_t stretch = path_ == Path::ByteMap ? 32 : 1;
    std::size_t size = path_ == Path::ByteMap ? std::min(in.size(), out.size()) : in.size();
    if (path_ == Path::FromUtf8 && !strict && !place.endsStream) size = beforeOpenLetter(t, in);
    while (c.consumed < size && !c.stopped()) {
        if (avx2_) {
            Avx2Progress p = c.progress();
            switch (path_) {
            case Path::ByteMap: mapBytesAvx2(t.avx2ByteMap, strict, in.data(), out.data(), size, p); break;
            case Path::ToUtf8:
                if (avx512_)
                    toUtf8Avx512(t.avx512ToUtf8, in.data(), size, out.data(), out.size(), p);
                else
                    toUtf8Avx2(t.avx2ToUtf8, reinterpret_cast<const std::uint8_t*>(t.utf8.data()), t.byteFlags.data(),
                               in.data(), size, out.data(), out.size(), p);
                break;
            default: {
                const Avx2Direct direct{t.byteOfCharacter.data(), t.formOf.data(),
                                        reinterpret_cast<const std::uint8_t*>(t.forms.data()), t.byteOfCharacter.size(),
                                        kernelsStop};
                if (avx512_) fromUtf8Avx512(t.avx512FromUtf8, direct, in.data(), size, out.data(), out.size(), p);
                else fromUtf8Avx2(t.avx2FromUtf8, direct, in.data(), size, out.data(), out.size(), p);
                break;
            }
            }
            c.take(p);
            if (c.consumed == size) break;
        }
        const std::size_t limit = avx2_ ? std::min(size, c.consumed + stretch) : size;
        switch (path_) {
        case Path::ByteMap: mapBytes(t, rule_.from, strict, in, out, c, limit); break;
        case Path::ToUtf8: toUtf8(t, rule_.unmappable, in, out, c, limit); break;
        default: fromUtf8({&t, rule_.to}, rule_.unmappable, in, out, place, c, limit); break;
        }
    }
    return c.result();
}

BlockResult Transcoder::convertUtf16(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                     BlockPlace place) const noexcept {
    const Tables& t = tables_;
    const Unmappable policy = rule_.unmappable;
    Cursor c;
    StreamMarks marks = place.marks;
    // The stream's byte order mark is read, or dropped into a single-byte page, once the
    // block holds its two bytes.
    ByteOrder from = marks.bigEndian ? ByteOrder::Big : ByteOrder::Little;
    if (isUtf16(rule_.from) && !marksByteOrder(rule_.from)) from = byteOrderOf(rule_.from);
    if (place.startsStream && isUtf16(rule_.from) && in.size() >= 2) {
        if (marksByteOrder(rule_.from)) {
            from = in[0] == 0xFE && in[1] == 0xFF ? ByteOrder::Big : ByteOrder::Little;
            marks.bigEndian = from == ByteOrder::Big;
            if (isByteOrderMark(in.data(), from)) c.consumed = 2;
        } else if (isSingleByte(rule_.to) && isByteOrderMark(in.data(), from)) {
            c.consumed = 2;
        }
    }
    // The mark UTF-16 writes goes before the first character: its room is kept until one is.
    const bool markDue = markRoom_ != 0 && (place.startsStream || marks.markPending);
    if (markDue) {
        if (out.size() < markRoom_) return {0, 0, 0, std::nullopt, marks};
        c.produced = markRoom_;
    }
    const std::size_t start = c.produced;
    const ByteOrder to = byteOrderOf(rule_.to);
    const bool little = to == ByteOrder::Little;
    const SingleByteWriter single{t};
    auto fromUtf16 = [&]<ByteOrder order>() {
        using Reader = Utf16Reader<order>;
        if (isSingleByte(rule_.to)) {
            const std::size_t size = policy == Unmappable::LookAlike && !place.endsStream
                                         ? beforeOpenLetterUtf16<order>(t, in) : in.size();
            transcodeCharacters<Reader>(single, t, rule_.to, policy, in, out, place.endsStream, c, size);
        } else if (rule_.to == CodePage::Utf8) {
            transcodeCharacters<Reader>(Utf8Writer{}, t, rule_.to, policy, in, out, place.endsStream, c, in.size());
        } else if (little) {
            transcodeCharacters<Reader>(Utf16Writer<ByteOrder::Little>{}, t, rule_.to, policy, in, out,
                                        place.endsStream, c, in.size());
        } else {
            transcodeCharacters<Reader>(Utf16Writer<ByteOrder::Big>{}, t, rule_.to, policy, in, out,
                                        place.endsStream, c, in.size());
        }
    };
    if (isSingleByte(rule_.from)) {
        singleByteToUtf16(t, policy, in, out, c);
    } else if (rule_.from == CodePage::Utf8) {
        if (little)
            transcodeCharacters<Utf8Reader>(Utf16Writer<ByteOrder::Little>{}, t, rule_.to, policy, in, out,
                                            place.endsStream, c, in.size());
        else
            transcodeCharacters<Utf8Reader>(Utf16Writer<ByteOrder::Big>{}, t, rule_.to, policy, in, out,
                                            place.endsStream, c, in.size());
    } else if (from == ByteOrder::Little) {
        fromUtf16.template operator()<ByteOrder::Little>();
    } else {
        fromUtf16.template operator()<ByteOrder::Big>();
    }
    if (markDue) {
        if (c.produced == start) {
            c.produced = 0;
            marks.markPending = true;
        } else {
            writeUnit<ByteOrder::Little>(0xFEFF, out.data());
            marks.markPending = false;
        }
    }
    BlockResult result = c.result();
    result.marks = marks;
    return result;
}

BlockResult Transcoder::convertInPlace(std::span<std::uint8_t> block) const {
    if (!sameLength()) throw std::logic_error("only a conversion of the same length runs in place");
    return convert(block, block, wholeStream);
}

} // namespace qts
