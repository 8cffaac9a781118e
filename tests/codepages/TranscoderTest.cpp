#include "codepages/Transcoder.h"

#include "support/IconvOracle.h"
#include "TranscodeTestSupport.h"
#include "codepages/CodePageCharacters.h"
#include "codepages/LookAlikes.h"
#include "codepages/Utf8.h"

#include <gtest/gtest.h>

#include <set>

namespace qts {
namespace {

constexpr Unmappable bothRules[] = {Unmappable::LookAlike, Unmappable::Strict};

// What the single-byte pages are converted into, byte by byte: three of them, and every page
// of another form.
constexpr CodePage someTargets[] = {CodePage::Cp866, CodePage::Windows1251, CodePage::Koi8R, CodePage::Utf8,
                                    CodePage::Utf16, CodePage::Utf16Le, CodePage::Utf16Be};

// The pages the characters of a text are read from one by one.
constexpr CodePage unicodePages[] = {CodePage::Utf8, CodePage::Utf16, CodePage::Utf16Le, CodePage::Utf16Be};

// The bytes of `c` in the Unicode page `page`: those of UTF-16 after the byte order mark that
// iconv reads too (so that U+FEFF and U+FFFE are characters), in a stream that starts there.
std::vector<std::uint8_t> unicodeOf(CodePage page, char32_t c) {
    if (page == CodePage::Utf8) return bytesOf(utf8Of(c));
    std::vector<std::uint8_t> bytes = utf16Of(page, c);
    if (marksByteOrder(page)) bytes.insert(bytes.begin(), {0xFF, 0xFE});
    return bytes;
}

std::string label(CodePage from, CodePage to, Unmappable u) {
    return std::string(IconvOracle::name(from)) + " to " + IconvOracle::name(to) +
           (u == Unmappable::Strict ? " strict" : "");
}

// Every byte of every single-byte page, alone, in every direction: what iconv converts comes
// out the same; what it refuses is a fault when strict, and one counted look-alike byte else.
TEST(Transcoder, EveryByteOfEverySingleBytePageAsIconvConvertsIt) {
    for (CodePage from : singleBytePages) {
        for (CodePage to : someTargets) {
            IconvOracle iconv(from, to);
            for (Unmappable u : bothRules) {
                const Transcoder transcoder({from, to, u});
                for (int b = 0; b < 256; ++b) {
                    const std::vector<std::uint8_t> in{static_cast<std::uint8_t>(b)};
                    const auto expected = iconv.convert(in);
                    const Converted got = convertWhole(transcoder, in);
                    SCOPED_TRACE(label(from, to, u) + ", byte " + std::to_string(b));
                    if (expected.converted) {
                        EXPECT_FALSE(got.result.fault);
                        EXPECT_EQ(got.bytes, expected.bytes);
                        EXPECT_EQ(got.result.lookAlikes, 0u);
                        EXPECT_EQ(got.result.consumed, 1u);
                    } else if (u == Unmappable::Strict) {
                        ASSERT_TRUE(got.result.fault);
                        const char32_t c = characterOf(from, static_cast<std::uint8_t>(b));
                        EXPECT_EQ(got.result.fault->kind, c == noCharacter ? TranscodeFaultKind::UndefinedByte
                                                                           : TranscodeFaultKind::Unmappable);
                        EXPECT_EQ(got.result.fault->character, c == noCharacter ? char32_t(b) : c);
                        EXPECT_EQ(got.result.fault->offset, 0u);
                        EXPECT_EQ(got.result.consumed, 0u);
                        EXPECT_EQ(got.result.produced, 0u);
                    } else {
                        EXPECT_FALSE(got.result.fault);
                        EXPECT_EQ(got.result.lookAlikes, 1u);
                        // U+FFFD (in UTF-16 after its mark), or a byte.
                        const std::size_t size = to == CodePage::Utf8 ? 3u
                                                 : isUtf16(to)         ? (marksByteOrder(to) ? 4u : 2u)
                                                                       : 1u;
                        EXPECT_EQ(got.bytes.size(), size);
                    }
                }
            }
        }
    }
}

// The same bytes in one block, all 256 in a row, so that the block kernels see them together.
TEST(Transcoder, AllBytesInOneBlockAsIconvConvertsThem) {
    for (CodePage from : singleBytePages) {
        for (CodePage to : someTargets) {
            IconvOracle iconv(from, to);
            std::vector<std::uint8_t> in;
            for (int round = 0; round < 3; ++round)
                for (int b = 0; b < 256; ++b)
                    if (iconv.convert(std::vector<std::uint8_t>{std::uint8_t(b)}).converted)
                        in.push_back(static_cast<std::uint8_t>(b));
            const Converted got = convertWhole(Transcoder({from, to, Unmappable::Strict}), in);
            EXPECT_EQ(got.bytes, iconv.convert(in).bytes) << label(from, to, Unmappable::Strict);
            EXPECT_EQ(got.result.consumed, in.size());
        }
    }
}

// Every character of every page, and every character with a look-alike, from UTF-8 and
// UTF-16, into every single-byte page, and between the Unicode pages.
TEST(Transcoder, FromUnicodeEveryCharacterAsIconvConvertsIt) {
    std::set<char32_t> characters;
    for (CodePage page : singleBytePages)
        for (int b = 1; b < 256; ++b)
            if (const char32_t c = characterOf(page, static_cast<std::uint8_t>(b)); c != noCharacter)
                characters.insert(c);
    for (const LookAlike& l : symbolLookAlikes) characters.insert(l.character);
    for (char32_t c = 0x80; c < 0x800; ++c) characters.insert(c);
    for (char32_t c = 0x2000; c < 0x2600; ++c) characters.insert(c);
    characters.insert({U'\uFEFF', U'\uFFFD', U'\uFFFE', U'\U00010000', U'\U0001F600', U'\U0010FFFF'});
    for (CodePage from : unicodePages) {
      for (CodePage to : everyPage) {
        if (from == CodePage::Utf8 && to == CodePage::Utf8) continue;
        IconvOracle iconv(from, to);
        for (Unmappable u : bothRules) {
            const Transcoder transcoder({from, to, u});
            for (char32_t c : characters) {
                const std::vector<std::uint8_t> in = unicodeOf(from, c);
                const auto expected = iconv.convert(in);
                // Inside a stream, where U+FEFF is a character and no byte order mark; but
                // at its start where UTF-16 reads its mark, or writes one as iconv does.
                const bool start = marksByteOrder(from) || marksByteOrder(to);
                const Converted got = convertWhole(transcoder, in, BlockPlace{start, true});
                SCOPED_TRACE(label(from, to, u) + ", U+" + std::to_string(c));
                if (expected.converted) {
                    EXPECT_FALSE(got.result.fault);
                    EXPECT_EQ(got.bytes, expected.bytes);
                    EXPECT_EQ(got.result.lookAlikes, 0u);
                } else if (u == Unmappable::Strict) {
                    ASSERT_TRUE(got.result.fault);
                    EXPECT_EQ(got.result.fault->kind, TranscodeFaultKind::Unmappable);
                    EXPECT_EQ(got.result.fault->character, c);
                    // Before the character: nothing, or the mark UTF-16 read, as for iconv.
                    EXPECT_EQ(got.result.consumed, expected.stoppedAt);
                    EXPECT_EQ(got.result.consumed, marksByteOrder(from) ? 2u : 0u);
                } else {
                    EXPECT_FALSE(got.result.fault);
                    EXPECT_EQ(got.result.lookAlikes, 1u);
                    EXPECT_EQ(got.result.consumed, in.size());
                }
            }
        }
      }
    }
}

// UTF-8 to UTF-8 copies valid text, byte order mark and all.
TEST(Transcoder, Utf8ToItselfCopiesValidText) {
    const std::string text = "\xEF\xBB\xBFПривет, мир! — €5 \U0001F600\n";
    const Converted got = convertWhole(Transcoder({CodePage::Utf8, CodePage::Utf8}), bytesOf(text));
    EXPECT_EQ(got.bytes, bytesOf(text));
    EXPECT_FALSE(got.result.fault);
}

// A strict fault stops before the character: what went before is converted and reported.
TEST(Transcoder, StrictFaultsStopBeforeTheCharacterWithItsOffset) {
    struct Case {
        CodePage from, to;
        std::string in;
        std::size_t offset, produced;
        char32_t character;
        TranscodeFaultKind kind;
    };
    const std::string win = "\xE0\xE1\xE2 ";                           // "абв " in CP1251
    const Case cases[] = {
        {CodePage::Windows1251, CodePage::Cp866, win + "\xAB", 4, 4, U'«', TranscodeFaultKind::Unmappable},
        {CodePage::Windows1251, CodePage::Koi8R, win + "\xB9", 4, 4, U'№', TranscodeFaultKind::Unmappable},
        {CodePage::Windows1251, CodePage::Utf8, win + "\x98", 4, 7, 0x98, TranscodeFaultKind::UndefinedByte},
        {CodePage::Windows1251, CodePage::Cp866, win + "\x98", 4, 4, 0x98, TranscodeFaultKind::UndefinedByte},
        {CodePage::Cp866, CodePage::Windows1251, "ab\xC4", 2, 2, U'─', TranscodeFaultKind::Unmappable},
        {CodePage::Utf8, CodePage::Cp866, "абв …", 7, 4, U'…', TranscodeFaultKind::Unmappable},
        {CodePage::Utf8, CodePage::Koi8R, "x\U0001F600", 1, 1, U'\U0001F600', TranscodeFaultKind::Unmappable},
    };
    for (const Case& c : cases) {
        for (std::string tail : {"", "tail"}) {
            const Converted got = convertWhole(Transcoder({c.from, c.to, Unmappable::Strict}), bytesOf(c.in + tail));
            SCOPED_TRACE(label(c.from, c.to, Unmappable::Strict) + ": " + c.in);
            ASSERT_TRUE(got.result.fault);
            EXPECT_EQ(got.result.fault->kind, c.kind);
            EXPECT_EQ(got.result.fault->offset, c.offset);
            EXPECT_EQ(got.result.fault->character, c.character);
            EXPECT_EQ(got.result.consumed, c.offset);
            EXPECT_EQ(got.result.produced, c.produced);
            // iconv stops at the same place.
            EXPECT_EQ(IconvOracle(c.from, c.to).convert(bytesOf(c.in + tail)).stoppedAt, c.offset);
        }
    }
}

// Input that is not UTF-8 is a fault whatever the rule, at the first byte of the bad sequence.
TEST(Transcoder, InvalidUtf8IsAlwaysAFault) {
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"overlong two bytes", "\xC0\x80"},   {"overlong two bytes", "\xC1\xBF"},
        {"overlong three bytes", "\xE0\x80\x80"}, {"overlong three bytes", "\xE0\x9F\xBF"},
        {"overlong four bytes", "\xF0\x80\x80\x80"}, {"overlong four bytes", "\xF0\x8F\xBF\xBF"},
        {"high surrogate", "\xED\xA0\x80"},   {"low surrogate", "\xED\xBF\xBF"},
        {"above U+10FFFF", "\xF4\x90\x80\x80"}, {"above U+10FFFF", "\xF5\x80\x80\x80"},
        {"stray continuation", "\x80"},       {"stray continuation", "\xBF"},
        {"lead without continuation", "\xD0 "}, {"three-byte lead cut by ASCII", "\xE2\x80x"},
        {"byte never in UTF-8", "\xFF"},      {"byte never in UTF-8", "\xFE"},
        {"truncated at the end", "\xD0"},     {"truncated at the end", "\xE2\x80"},
        {"truncated at the end", "\xF0\x9F\x98"},
    };
    const std::string before = "Да. ";
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> in = bytesOf(before + c.bytes);
        ASSERT_FALSE(IconvOracle(CodePage::Utf8, CodePage::Cp866).convert(in).converted) << c.what;
        for (CodePage to : everyPage) {
            for (Unmappable u : bothRules) {
                const Converted got = convertWhole(Transcoder({CodePage::Utf8, to, u}), in);
                SCOPED_TRACE(std::string(c.what) + ", " + label(CodePage::Utf8, to, u));
                ASSERT_TRUE(got.result.fault);
                EXPECT_EQ(got.result.fault->kind, TranscodeFaultKind::InvalidUtf8);
                EXPECT_EQ(got.result.fault->offset, before.size());
                EXPECT_EQ(got.result.fault->character, static_cast<std::uint8_t>(c.bytes[0]));
                EXPECT_EQ(got.result.consumed, before.size());
                // "Да. " in the target: two bytes a character in UTF-16, and a mark before them.
                const std::size_t produced = to == CodePage::Utf8 ? before.size()
                                             : isUtf16(to)         ? 8u + (marksByteOrder(to) ? 2u : 0u)
                                                                   : 4u;
                EXPECT_EQ(got.result.produced, produced);
            }
        }
    }
}

// A sequence cut short by the end of a block that does not end the stream waits for the next.
TEST(Transcoder, AnIncompleteTailIsLeftForTheNextBlock) {
    const Transcoder transcoder({CodePage::Utf8, CodePage::Cp866});
    for (std::string tail : {"\xD0", "\xE2\x80", "\xF0\x9F\x98"}) {
        const Converted got = convertWhole(transcoder, bytesOf("ok" + tail), BlockPlace{true, false});
        EXPECT_FALSE(got.result.fault);
        EXPECT_EQ(got.result.consumed, 2u);
        EXPECT_EQ(got.bytes, bytesOf("ok"));
    }
}

// Blocks split anywhere, the tail the conversion leaves carried into the next block, give
// what the whole text gives.
TEST(Transcoder, BlocksSplitAtEveryPositionGiveTheWholeResult) {
    const std::string text = "\xEF\xBB\xBF" "Ёлка — №1, 2€ и ещё \U0001F600 «ok»… ß\n";
    for (CodePage to : everyPage) {
        const Transcoder transcoder({CodePage::Utf8, to});
        const Converted whole = convertWhole(transcoder, bytesOf(text));
        ASSERT_FALSE(whole.result.fault);
        for (std::size_t split = 0; split <= text.size(); ++split) {
            const std::vector<std::uint8_t> first = bytesOf(text.substr(0, split));
            // The conversion leaves at most 3 bytes for the next block, and the two give the
            // whole result.
            const Converted a = convertWhole(transcoder, first, BlockPlace{true, false});
            EXPECT_LE(split - a.result.consumed, 3u) << "split at " << split;
            const bool nothingYet = a.result.consumed == 0;
            const Converted b = convertWhole(transcoder, bytesOf(text.substr(a.result.consumed)),
                                             BlockPlace{nothingYet, true});
            std::vector<std::uint8_t> joined = a.bytes;
            joined.insert(joined.end(), b.bytes.begin(), b.bytes.end());
            EXPECT_EQ(joined, whole.bytes) << "split at " << split;
            EXPECT_EQ(a.result.lookAlikes + b.result.lookAlikes, whole.result.lookAlikes);
        }
    }
}

// A byte order mark is dropped at the start of a stream into a single-byte page only.
TEST(Transcoder, AByteOrderMarkIsNotCopiedIntoASingleBytePage) {
    const std::vector<std::uint8_t> in = bytesOf("\xEF\xBB\xBFЯ");
    const Transcoder toDos({CodePage::Utf8, CodePage::Cp866});
    const Converted start = convertWhole(toDos, in, wholeStream);
    EXPECT_EQ(start.bytes, std::vector<std::uint8_t>{0x9F});
    EXPECT_EQ(start.result.consumed, in.size());
    EXPECT_EQ(start.result.lookAlikes, 0u);
    // Inside a text it is the invisible zero width no-break space: dropped, counted, or strict.
    const Converted inside = convertWhole(toDos, in, BlockPlace{false, true});
    EXPECT_EQ(inside.bytes, std::vector<std::uint8_t>{0x9F});
    EXPECT_EQ(inside.result.lookAlikes, 1u);
    EXPECT_TRUE(convertWhole(Transcoder({CodePage::Utf8, CodePage::Cp866, Unmappable::Strict}), in,
                             BlockPlace{false, true}).result.fault);
    EXPECT_EQ(convertWhole(Transcoder({CodePage::Utf8, CodePage::Utf8}), in).bytes, in);
}

// An output too short for everything stops on a character boundary, never past its end.
TEST(Transcoder, AShortOutputStopsBeforeTheFirstCharacterThatDoesNotFit) {
    const std::vector<std::uint8_t> in = bytesOf("Щи … да");
    const Transcoder transcoder({CodePage::Utf8, CodePage::Koi8R});
    for (std::size_t room = 0; room < 10; ++room) {
        std::vector<std::uint8_t> out(room);
        const BlockResult r = transcoder.convert(in, out, wholeStream);
        EXPECT_LE(r.produced, room);
        EXPECT_FALSE(r.fault);
        const Converted rest = convertWhole(transcoder, std::span(in).subspan(r.consumed), BlockPlace{false, true});
        std::vector<std::uint8_t> joined(out.begin(), out.begin() + r.produced);
        joined.insert(joined.end(), rest.bytes.begin(), rest.bytes.end());
        EXPECT_EQ(joined, convertWhole(transcoder, in).bytes) << room;
    }
    const Transcoder toUtf8({CodePage::Cp866, CodePage::Utf8});
    std::vector<std::uint8_t> out(5);
    const BlockResult r = toUtf8.convert(bytesOf("\x80\x81\x82"), out, wholeStream);
    EXPECT_EQ(r.consumed, 2u);
    EXPECT_EQ(r.produced, 4u);
}

TEST(Transcoder, SameLengthAndInPlace) {
    for (CodePage from : everyPage) {
        for (CodePage to : everyPage) {
            const Transcoder transcoder({from, to});
            EXPECT_EQ(transcoder.sameLength(), isSingleByte(from) && isSingleByte(to));
            if (!transcoder.sameLength()) {
                std::vector<std::uint8_t> block{'a'};
                EXPECT_THROW(transcoder.convertInPlace(block), std::logic_error);
                continue;
            }
            std::vector<std::uint8_t> block;
            for (int round = 0; round < 5; ++round)
                for (int b = 0; b < 256; ++b) block.push_back(static_cast<std::uint8_t>(b));
            const Converted expected = convertWhole(transcoder, block);
            const BlockResult r = transcoder.convertInPlace(block);
            EXPECT_EQ(block, expected.bytes);
            EXPECT_EQ(r.lookAlikes, expected.result.lookAlikes);
        }
    }
}

// The letters-only rule is the interactive program's (its four modes), and the same rule
// between any two single-byte pages: the Russian letters change, nothing else, no fault.
TEST(Transcoder, LettersOnlyChangesTheLettersAndNothingElse) {
    std::vector<std::uint8_t> all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<std::uint8_t>(b));
    for (const CodePage from : singleBytePages) {
        for (const CodePage to : singleBytePages) {
            for (const Unmappable policy : {Unmappable::Strict, Unmappable::LookAlike}) {
                const Converted got = convertWhole(Transcoder({from, to, policy, true}), all);
                EXPECT_FALSE(got.result.fault);
                EXPECT_EQ(got.result.lookAlikes, 0u);
                for (int b = 0; b < 256; ++b) {
                    const char32_t c = characterOf(from, std::uint8_t(b));
                    // The Russian alphabet and the letters Ukrainian, Belarusian, Serbian and
                    // Macedonian add to it, where the target has them.
                    const bool letter = (c >= U'А' && c <= U'я') ||
                                        std::u32string_view(U"ЁёҐґЄєІіЇїЎўЂђЃѓЅѕЈјЉљЊњЋћЌќЏџ").find(c) !=
                                            std::u32string_view::npos;
                    EXPECT_EQ(got.bytes[b], letter && byteOf(to, c) >= 0 ? byteOf(to, c) : b) << b;
                }
            }
        }
    }
    // Ukrainian between its two pages: every letter moves, ї too; a letter CP866 lacks stays.
    const std::vector<std::uint8_t> kyiv = inPage(CodePage::Koi8U, "Київ ґ");
    EXPECT_EQ(convertWhole(Transcoder({CodePage::Koi8U, CodePage::Windows1251, Unmappable::Strict, true}), kyiv).bytes,
              inPage(CodePage::Windows1251, "Київ ґ"));
    std::vector<std::uint8_t> dos = inPage(CodePage::Cp866, "Київ ");
    dos.push_back(kyiv.back());
    EXPECT_EQ(convertWhole(Transcoder({CodePage::Koi8U, CodePage::Cp866, Unmappable::Strict, true}), kyiv).bytes,
              dos);
    EXPECT_THROW(Transcoder({CodePage::Utf8, CodePage::Cp866, Unmappable::LookAlike, true}), std::invalid_argument);
    EXPECT_THROW(Transcoder({CodePage::Koi8R, CodePage::Utf8, Unmappable::LookAlike, true}), std::invalid_argument);
}

} // namespace
} // namespace qts
