#include "codepages/Transcoder.h"

#include "support/IconvOracle.h"
#include "TranscodeTestSupport.h"
#include "codepages/CodePageCharacters.h"
#include "codepages/Utf16.h"

#include <gtest/gtest.h>

namespace qts {
namespace {

constexpr CodePage utf16Pages[] = {CodePage::Utf16, CodePage::Utf16Le, CodePage::Utf16Be};
constexpr Unmappable everyRule[] = {Unmappable::LookAlike, Unmappable::Strict, Unmappable::Omit};

std::string label(CodePage from, CodePage to, Unmappable u) {
    return std::string(codePageName(from)) + " to " + std::string(codePageName(to)) +
           (u == Unmappable::Strict ? " strict" : u == Unmappable::Omit ? " omit" : "");
}

// Units in the order of `page` (little-endian for the UTF-16 that reads a mark and has none).
std::vector<std::uint8_t> unitsIn(CodePage page, std::u16string_view units) {
    std::vector<std::uint8_t> bytes;
    for (const char16_t unit : units) {
        std::uint8_t b[2];
        if (byteOrderOf(page) == ByteOrder::Big) writeUnit<ByteOrder::Big>(unit, b);
        else writeUnit<ByteOrder::Little>(unit, b);
        bytes.insert(bytes.end(), b, b + 2);
    }
    return bytes;
}

std::vector<std::uint8_t> joined(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What is not UTF-16 is a fault whatever the rule, at the first byte of the unit, as iconv
// stops there; Omit leaves a lone surrogate out, as iconv -c does, but not a unit the end of
// the stream cuts.
TEST(TranscoderUtf16, InvalidUtf16IsAFaultAtItsFirstByte) {
    const struct {
        const char* what;
        std::u16string units;
        std::vector<std::uint8_t> tail; // a lone byte after the units
        char32_t character;             // what the fault holds
        bool omitted;                   // Omit leaves it out and goes on
    } cases[] = {
        {"high surrogate before ASCII", u"\xD800x", {}, 0xD800, true},
        {"high surrogate before a letter", u"\xDBFF\x0416", {}, 0xDBFF, true},
        {"low surrogate alone", u"\xDC00x", {}, 0xDC00, true},
        {"low surrogate before a letter", u"\xDFFF\x0416", {}, 0xDFFF, true},
        {"high surrogate at the end", u"\xD83D", {}, 0xD83D, false},
        {"high surrogate and a byte at the end", u"\xD83D", {0xDE}, 0xD83D, false},
        {"a byte at the end", u"", {0x41}, 0x41, false},
    };
    const std::u16string before = u"Да. ";
    for (const auto& c : cases) {
        for (const CodePage from : utf16Pages) {
            const std::vector<std::uint8_t> in = joined(unitsIn(from, before + c.units), c.tail);
            const std::size_t offset = before.size() * 2;
            EXPECT_EQ(IconvOracle(from, CodePage::Utf8).convert(in).stoppedAt, offset) << c.what;
            for (const CodePage to : everyPage) {
                for (const Unmappable u : everyRule) {
                    SCOPED_TRACE(std::string(c.what) + ", " + label(from, to, u));
                    const Converted got = convertWhole(Transcoder({from, to, u}), in, BlockPlace{false, true});
                    if (u == Unmappable::Omit && c.omitted) {
                        EXPECT_FALSE(got.result.fault);
                        EXPECT_EQ(got.result.lookAlikes, 1u);
                        EXPECT_EQ(got.result.consumed, in.size());
                        continue;
                    }
                    ASSERT_TRUE(got.result.fault);
                    EXPECT_EQ(got.result.fault->kind, TranscodeFaultKind::InvalidUtf16);
                    EXPECT_EQ(got.result.fault->offset, offset);
                    EXPECT_EQ(got.result.fault->character, c.character);
                    EXPECT_EQ(got.result.consumed, offset);
                    EXPECT_EQ(got.bytes, inPage(to, "Да. "));
                }
            }
        }
    }
    // Left out unit by unit: what iconv -c keeps.
    const Converted omitted = convertWhole(Transcoder({CodePage::Utf16Le, CodePage::Utf8, Unmappable::Omit}),
                                           unitsIn(CodePage::Utf16Le, u"A\xD800\xDC00\xDC00Я\xDBFF!"));
    EXPECT_EQ(omitted.bytes, bytesOf("A\U00010000Я!"));
    EXPECT_EQ(omitted.result.lookAlikes, 2u);
}

// The byte order marks, as iconv reads and writes them, and the one rule of the program's
// own: a mark that starts a stream into a single-byte page is dropped.
TEST(TranscoderUtf16, ByteOrderMarksAsIconvHasThem) {
    const struct {
        const char* what;
        CodePage from, to;
        std::vector<std::uint8_t> in;
        bool iconvAgrees;
        std::vector<std::uint8_t> out;
    } cases[] = {
        {"UTF-16 reads a little-endian mark", CodePage::Utf16, CodePage::Utf8, {0xFF, 0xFE, 0x2F, 0x04}, true, bytesOf("Я")},
        {"UTF-16 reads a big-endian mark", CodePage::Utf16, CodePage::Utf8, {0xFE, 0xFF, 0x04, 0x2F}, true, bytesOf("Я")},
        {"UTF-16 without a mark is little-endian", CodePage::Utf16, CodePage::Utf8, {0x2F, 0x04}, true, bytesOf("Я")},
        {"a second mark is a character", CodePage::Utf16, CodePage::Utf8, {0xFF, 0xFE, 0xFF, 0xFE}, true, bytesOf("\uFEFF")},
        {"after a little-endian mark, FE FF is U+FFFE", CodePage::Utf16, CodePage::Utf8, {0xFF, 0xFE, 0xFE, 0xFF}, true,
         bytesOf("\uFFFE")},
        {"a mark alone is nothing", CodePage::Utf16, CodePage::Utf16, {0xFF, 0xFE}, true, {}},
        {"UTF-16 writes a little-endian mark", CodePage::Utf8, CodePage::Utf16, bytesOf("Я"), true, {0xFF, 0xFE, 0x2F, 0x04}},
        {"and writes it from a big-endian one", CodePage::Utf16, CodePage::Utf16, {0xFE, 0xFF, 0x04, 0x2F}, true,
         {0xFF, 0xFE, 0x2F, 0x04}},
        {"nothing to write, no mark", CodePage::Cp866, CodePage::Utf16, {}, true, {}},
        {"a UTF-8 mark is a character into UTF-16", CodePage::Utf8, CodePage::Utf16, bytesOf("\uFEFF"), true,
         {0xFF, 0xFE, 0xFF, 0xFE}},
        {"U+FEFF in UTF-16LE is a character", CodePage::Utf16Le, CodePage::Utf8, {0xFF, 0xFE, 0x2F, 0x04}, true,
         bytesOf("\uFEFFЯ")},
        {"and in UTF-16BE", CodePage::Utf16Be, CodePage::Utf16Le, {0xFE, 0xFF, 0x04, 0x2F}, true, {0xFF, 0xFE, 0x2F, 0x04}},
        {"a mark into a single-byte page is dropped", CodePage::Utf16Le, CodePage::Cp866, {0xFF, 0xFE, 0x2F, 0x04}, false,
         {0x9F}},
        {"as in UTF-16BE", CodePage::Utf16Be, CodePage::Koi8R, {0xFE, 0xFF, 0x04, 0x2F}, false, {0xF1}},
        {"and read by UTF-16", CodePage::Utf16, CodePage::Windows1251, {0xFE, 0xFF, 0x04, 0x2F}, true, {0xDF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const Unmappable u : {Unmappable::LookAlike, Unmappable::Strict}) {
            const Converted got = convertWhole(Transcoder({c.from, c.to, u}), c.in);
            EXPECT_FALSE(got.result.fault);
            EXPECT_EQ(got.result.lookAlikes, 0u);
            EXPECT_EQ(got.result.consumed, c.in.size());
            EXPECT_EQ(got.bytes, c.out);
        }
        const IconvOracle::Result iconv = IconvOracle(c.from, c.to).convert(c.in);
        EXPECT_EQ(iconv.converted && iconv.bytes == c.out, c.iconvAgrees);
    }
    // Inside a stream U+FEFF is the invisible zero width no-break space: left out and counted,
    // or a fault.
    const std::vector<std::uint8_t> inside = unitsIn(CodePage::Utf16Le, u"\uFEFFЯ");
    const Converted dropped = convertWhole(Transcoder({CodePage::Utf16Le, CodePage::Cp866}), inside, BlockPlace{false, true});
    EXPECT_EQ(dropped.bytes, std::vector<std::uint8_t>{0x9F});
    EXPECT_EQ(dropped.result.lookAlikes, 1u);
    EXPECT_TRUE(convertWhole(Transcoder({CodePage::Utf16Le, CodePage::Cp866, Unmappable::Strict}), inside,
                             BlockPlace{false, true}).result.fault);
}

// The stream's marks pass from block to block in the results: the order UTF-16 read at the
// start, and the mark still due where nothing was written yet.
TEST(TranscoderUtf16, TheMarksOfAStreamPassFromBlockToBlock) {
    const Transcoder fromUtf16({CodePage::Utf16, CodePage::Utf8});
    const std::vector<std::uint8_t> start{0xFE, 0xFF, 0x04, 0x2F};
    const Converted first = convertWhole(fromUtf16, start, BlockPlace{true, false});
    EXPECT_TRUE(first.result.marks.bigEndian);
    const std::vector<std::uint8_t> next{0x04, 0x10};
    EXPECT_EQ(convertWhole(fromUtf16, next, BlockPlace{false, true, first.result.marks}).bytes, bytesOf("А"));
    // A block of only the mark reads it, and the next goes on in its order.
    const Converted mark = convertWhole(fromUtf16, std::vector<std::uint8_t>{0xFE, 0xFF}, BlockPlace{true, false});
    EXPECT_EQ(mark.result.consumed, 2u);
    EXPECT_EQ(convertWhole(fromUtf16, next, BlockPlace{false, true, mark.result.marks}).bytes, bytesOf("А"));
    // A mark's first byte alone waits for its second.
    EXPECT_EQ(convertWhole(fromUtf16, std::vector<std::uint8_t>{0xFE}, BlockPlace{true, false}).result.consumed, 0u);

    // Into UTF-16: a first block all left out writes nothing, and the mark comes with the
    // first character of the next.
    const Transcoder toUtf16({CodePage::Windows1251, CodePage::Utf16, Unmappable::Omit});
    const Converted omitted = convertWhole(toUtf16, std::vector<std::uint8_t>{0x98, 0x98}, BlockPlace{true, false});
    EXPECT_TRUE(omitted.bytes.empty());
    EXPECT_EQ(omitted.result.consumed, 2u);
    EXPECT_TRUE(omitted.result.marks.markPending);
    const Converted then = convertWhole(toUtf16, std::vector<std::uint8_t>{'A'}, BlockPlace{false, true, omitted.result.marks});
    EXPECT_EQ(then.bytes, (std::vector<std::uint8_t>{0xFF, 0xFE, 'A', 0}));
    EXPECT_FALSE(then.result.marks.markPending);
    EXPECT_EQ(convertWhole(toUtf16, std::vector<std::uint8_t>{'B'}, BlockPlace{false, true, then.result.marks}).bytes,
              (std::vector<std::uint8_t>{'B', 0}));
    // No room for the mark: nothing converted.
    std::vector<std::uint8_t> room(1);
    EXPECT_EQ(toUtf16.convert(std::vector<std::uint8_t>{'A'}, room, wholeStream).consumed, 0u);
}

// A text from UTF-16 cut anywhere into two blocks, the tail the first leaves carried into
// the second, gives the whole result: a pair, a unit and a letter with the mark that
// composes with it, cut in every place.
TEST(TranscoderUtf16, BlocksSplitAtEveryPositionGiveTheWholeResult) {
    const std::u16string text = u"\uFEFFЁлка — №1 \xD83D\xDE00, и\u0306 е\u0308 «ok»… ß\n";
    for (const CodePage from : utf16Pages) {
        const std::vector<std::uint8_t> in =
            marksByteOrder(from) ? joined({0xFE, 0xFF}, unitsIn(CodePage::Utf16Be, text)) : unitsIn(from, text);
        for (const CodePage to : everyPage) {
            for (const Unmappable u : {Unmappable::LookAlike, Unmappable::Omit}) {
                const Transcoder transcoder({from, to, u});
                const Converted whole = convertWhole(transcoder, in);
                ASSERT_FALSE(whole.result.fault) << label(from, to, u);
                for (std::size_t split = 0; split <= in.size(); ++split) {
                    SCOPED_TRACE(label(from, to, u) + ", split at " + std::to_string(split));
                    const std::span<const std::uint8_t> all(in);
                    const Converted a = convertWhole(transcoder, all.first(split), BlockPlace{true, false});
                    EXPECT_LE(split - a.result.consumed, 3u);
                    const Converted b = convertWhole(transcoder, all.subspan(a.result.consumed),
                                                     BlockPlace{a.result.consumed == 0, true, a.result.marks});
                    EXPECT_EQ(joined(a.bytes, b.bytes), whole.bytes);
                    EXPECT_EQ(a.result.lookAlikes + b.result.lookAlikes, whole.result.lookAlikes);
                }
            }
        }
    }
}

// Into UTF-16 from a single-byte page or UTF-8, cut anywhere: one mark, at the start.
TEST(TranscoderUtf16, BlocksIntoUtf16SplitAnywhereWriteOneMark) {
    for (const CodePage from : {CodePage::Cp866, CodePage::Utf8}) {
        const std::vector<std::uint8_t> in = inPage(from, "Ёлка, ёж!\n");
        for (const CodePage to : utf16Pages) {
            const Transcoder transcoder({from, to});
            const Converted whole = convertWhole(transcoder, in);
            EXPECT_EQ(whole.bytes, IconvOracle(from, to).convert(in).bytes);
            for (std::size_t split = 0; split <= in.size(); ++split) {
                const std::span<const std::uint8_t> all(in);
                const Converted a = convertWhole(transcoder, all.first(split), BlockPlace{true, false});
                const Converted b = convertWhole(transcoder, all.subspan(a.result.consumed),
                                                 BlockPlace{a.result.consumed == 0, true, a.result.marks});
                EXPECT_EQ(joined(a.bytes, b.bytes), whole.bytes) << label(from, to, Unmappable::LookAlike) << split;
            }
        }
    }
}

// What a single-byte page lacks, read from UTF-16, is what it is read from UTF-8: a look-alike
// (a combining mark composes with its letter), a fault at its offset, or left out.
TEST(TranscoderUtf16, WhatTheTargetLacksAsFromUtf8) {
    const std::string text = "Ёлка… — «и\u0306» \U0001F600 №5\n";
    for (const CodePage from : {CodePage::Utf16Le, CodePage::Utf16Be}) {
        const std::vector<std::uint8_t> in = inPage(from, text);
        for (const CodePage to : singleBytePages) {
            for (const Unmappable u : everyRule) {
                SCOPED_TRACE(label(from, to, u));
                const Converted fromUtf8 = convertWhole(Transcoder({CodePage::Utf8, to, u}), bytesOf(text));
                const Converted got = convertWhole(Transcoder({from, to, u}), in);
                EXPECT_EQ(got.bytes, fromUtf8.bytes);
                EXPECT_EQ(got.result.lookAlikes, fromUtf8.result.lookAlikes);
                ASSERT_EQ(got.result.fault.has_value(), fromUtf8.result.fault.has_value());
                if (got.result.fault) {
                    EXPECT_EQ(got.result.fault->kind, TranscodeFaultKind::Unmappable);
                    EXPECT_EQ(got.result.fault->character, fromUtf8.result.fault->character);
                    EXPECT_EQ(IconvOracle(from, to).convert(in).stoppedAt, got.result.fault->offset);
                }
            }
        }
    }
    // й from и and its combining breve, in a page that has й.
    EXPECT_EQ(convertWhole(Transcoder({CodePage::Utf16Le, CodePage::Cp866}), inPage(CodePage::Utf16Le, "и\u0306")).bytes,
              inPage(CodePage::Cp866, "й"));
}

TEST(TranscoderUtf16, LettersOnlyIsForSingleBytePages) {
    for (const CodePage page : utf16Pages) {
        EXPECT_THROW(Transcoder({page, CodePage::Cp866, Unmappable::LookAlike, true}), std::invalid_argument);
        EXPECT_THROW(Transcoder({CodePage::Koi8R, page, Unmappable::LookAlike, true}), std::invalid_argument);
    }
}

} // namespace
} // namespace qts
