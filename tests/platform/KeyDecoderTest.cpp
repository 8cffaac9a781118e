/*
 * Feeds terminal input to KeyDecoder as bytes and compares the DecodedKey records that come out:
 * strokes, refused characters and ignored sequences, each with the count of input bytes it took.
 * Two parameterised tests run most of the tables. One wants a single stroke from feed alone; the
 * other goes through decode, which also calls quietElapsed to settle what the decoder still holds.
 * The remaining tests drive feed and quietElapsed by hand, where the order of the two calls
 * decides the result, or vary the code page and the size of the reads.
 */
#include "platform/KeyDecoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace qts {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DecodedKey and outside the unnamed one below; otherwise a failure would not print keys in this
// form.
void PrintTo(const DecodedKey& k, std::ostream* os) {
    char text[64];
    if (k.kind != DecodedKey::Kind::stroke) {
        std::snprintf(text, sizeof text, "%s(%zu)",
                      k.kind == DecodedKey::Kind::refused ? "refused" : "ignored", k.length);
    } else {
        // Scan code first, so the text reads like the words in the tables: key(0x5E00, 6, 1)
        // prints as "5E00h F1 (6)". A key that is no function key shows F0.
        std::snprintf(text, sizeof text, "%02X%02Xh F%d (%zu)", k.stroke.scanCode,
                      k.stroke.charCode, k.functionKey, k.length);
    }
    *os << text;
}

namespace {

using Kind = DecodedKey::Kind;

// The span only points into the string. A temporary passed here lives until the end of the full
// expression, which is long enough for a feed call but not for a span kept in a variable.
std::span<const std::uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Decodes the whole input in one read, then lets the quiet elapse.
std::vector<DecodedKey> decode(const std::string& input) {
    KeyDecoder decoder;
    std::vector<DecodedKey> out;
    decoder.feed(bytesOf(input), out);
    // Without this call a tail that could still grow, such as "\e[1;", would stay in the decoder
    // and be absent from the result.
    decoder.quietElapsed(out);
    return out;
}

// A stroke given as the BIOS word: scan code in the high byte, character code in the low.
DecodedKey key(unsigned word, std::size_t length, int functionKey = 0) {
    // The character code comes first in the stroke, so the word is taken apart low byte first:
    // 0x1C0D gives character code 0Dh and scan code 1Ch.
    return {Kind::stroke,
            {static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8)},
            functionKey, length};
}

// Expected for characters that give no CP866 stroke and for malformed UTF-8. The length still
// counts their bytes: 3 for the euro sign in UTF-8.
DecodedKey refused(std::size_t length) { return {Kind::refused, {}, 0, length}; }
// Expected for input that is passed over whole, such as an unknown sequence or a terminal's
// report; the length covers all of it, introducer and terminator included.
DecodedKey ignored(std::size_t length) { return {Kind::ignored, {}, 0, length}; }

struct SequenceCase {
    const char* what;
    // A std::string rather than a C string, since one case is a single NUL byte.
    std::string bytes;
    unsigned word;
    // The number of the F key whatever its modifier, so Shift-F1 (5400h) and Alt-F1 (6800h) both
    // have 1; 0 for other keys.
    int functionKey;
};

class KeyDecoderSequences : public testing::TestWithParam<SequenceCase> {};

// Each sequence is one key, known as soon as its last byte is in: no wait for the quiet.
TEST_P(KeyDecoderSequences, DecodesToOneStrokeWithoutWaiting) {
    const SequenceCase& c = GetParam();
    KeyDecoder decoder;
    std::vector<DecodedKey> out;
    decoder.feed(bytesOf(c.bytes), out);
    // Checked before any call of quietElapsed: a decoder that waited to see whether more bytes
    // follow would still be holding here.
    EXPECT_FALSE(decoder.holding()) << c.what;
    // An assertion, not an expectation, because the next line reads out[0], which an empty vector
    // does not have.
    ASSERT_EQ(out.size(), 1u) << c.what;
    // The one stroke must account for every byte of the sequence: "\e[1;5P" wants length 6 as well
    // as word 5E00h and function key 1.
    EXPECT_EQ(out[0], key(c.word, c.bytes.size(), c.functionKey)) << c.what;
}

// The modifier parameter is 1 plus a sum of Shift 1, Alt 2, Ctrl 4 and Meta 8. Of several
// modifiers one counts, Alt or Meta before Ctrl before Shift: in "\e[1;7R" 7 - 1 = 6 is Alt and
// Ctrl, so F3 gives the Alt word 6A00h. "\e[1;6Q" is Shift and Ctrl and gives the Ctrl word 5F00h.
// The words of F11 and F12 do not continue the run of F1 to F10: F10 is 4400h, F11 is 8500h.
INSTANTIATE_TEST_SUITE_P(Xterm, KeyDecoderSequences, testing::Values(
    SequenceCase{"F1", "\eOP", 0x3B00, 1},
    SequenceCase{"F2", "\eOQ", 0x3C00, 2},
    SequenceCase{"F3", "\eOR", 0x3D00, 3},
    SequenceCase{"F4", "\eOS", 0x3E00, 4},
    SequenceCase{"Shift-F1", "\e[1;2P", 0x5400, 1},
    SequenceCase{"Ctrl-F1", "\e[1;5P", 0x5E00, 1},
    SequenceCase{"Alt-F1", "\e[1;3P", 0x6800, 1},
    SequenceCase{"Ctrl-Shift-F2 counts as Ctrl", "\e[1;6Q", 0x5F00, 2},
    SequenceCase{"Ctrl-Alt-F3 counts as Alt", "\e[1;7R", 0x6A00, 3},
    SequenceCase{"Meta-F4 counts as Alt", "\e[1;9S", 0x6B00, 4},
    SequenceCase{"Shift-F1, older form", "\eO2P", 0x5400, 1},
    SequenceCase{"Ctrl-F4, SS3 with 1;m", "\eO1;5S", 0x6100, 4},
    SequenceCase{"F5", "\e[15~", 0x3F00, 5},
    SequenceCase{"F6", "\e[17~", 0x4000, 6},
    SequenceCase{"F7", "\e[18~", 0x4100, 7},
    SequenceCase{"F10", "\e[21~", 0x4400, 10},
    SequenceCase{"F11", "\e[23~", 0x8500, 11},
    SequenceCase{"F12", "\e[24~", 0x8600, 12},
    SequenceCase{"Shift-F5", "\e[15;2~", 0x5800, 5},
    SequenceCase{"Alt-F6", "\e[17;3~", 0x6D00, 6},
    SequenceCase{"Ctrl-F6", "\e[17;5~", 0x6300, 6},
    SequenceCase{"Shift-F11", "\e[23;2~", 0x8700, 11},
    SequenceCase{"Ctrl-F11", "\e[23;5~", 0x8900, 11},
    SequenceCase{"Alt-F11", "\e[23;3~", 0x8B00, 11},
    SequenceCase{"Shift-F12", "\e[24;2~", 0x8800, 12},
    SequenceCase{"Alt-F12", "\e[24;3~", 0x8C00, 12},
    SequenceCase{"Up", "\e[A", 0x4800, 0},
    SequenceCase{"Up, application mode", "\eOA", 0x4800, 0},
    SequenceCase{"Down", "\e[B", 0x5000, 0},
    SequenceCase{"Right", "\e[C", 0x4D00, 0},
    SequenceCase{"Left", "\e[D", 0x4B00, 0},
    SequenceCase{"Shift-Up is Up", "\e[1;2A", 0x4800, 0},
    SequenceCase{"Ctrl-Left", "\e[1;5D", 0x7300, 0},
    SequenceCase{"Ctrl-Right", "\e[1;5C", 0x7400, 0},
    SequenceCase{"Alt-Down", "\e[1;3B", 0xA000, 0},
    SequenceCase{"Home", "\e[H", 0x4700, 0},
    SequenceCase{"End", "\e[F", 0x4F00, 0},
    SequenceCase{"Home, application mode", "\eOH", 0x4700, 0},
    SequenceCase{"End, application mode", "\eOF", 0x4F00, 0},
    SequenceCase{"Ctrl-Home", "\e[1;5H", 0x7700, 0},
    SequenceCase{"Ctrl-End", "\e[1;5F", 0x7500, 0},
    SequenceCase{"Ins", "\e[2~", 0x5200, 0},
    SequenceCase{"Del", "\e[3~", 0x5300, 0},
    SequenceCase{"PgUp", "\e[5~", 0x4900, 0},
    SequenceCase{"PgDn", "\e[6~", 0x5100, 0},
    SequenceCase{"Ctrl-PgUp", "\e[5;5~", 0x8400, 0},
    SequenceCase{"Ctrl-PgDn", "\e[6;5~", 0x7600, 0},
    SequenceCase{"Shift-Tab", "\e[Z", 0x0F00, 0},
    SequenceCase{"keypad Enter", "\eOM", 0x1C0D, 0},
    SequenceCase{"keypad 7", "\eOw", 0x4737, 0},
    SequenceCase{"keypad minus", "\eOm", 0x4A2D, 0}));

// Here F1 to F4 come by number too. The numbers have gaps, so one subtraction cannot turn them
// into F keys: 15 is F5 but 17 is F6, and 21 is F10 but 23 is F11.
INSTANTIATE_TEST_SUITE_P(Vt220, KeyDecoderSequences, testing::Values(
    SequenceCase{"Find as Home", "\e[1~", 0x4700, 0},
    SequenceCase{"Select as End", "\e[4~", 0x4F00, 0},
    SequenceCase{"F1", "\e[11~", 0x3B00, 1},
    SequenceCase{"F4", "\e[14~", 0x3E00, 4},
    SequenceCase{"Ctrl-F3 with a modifier", "\e[13;5~", 0x6000, 3},
    SequenceCase{"F9", "\e[20~", 0x4300, 9}));

// The last byte carries the modifier: '^' is Ctrl, '$' Shift, '@' both. For the arrows a small
// letter does it, with Shift after ESC [ and Ctrl after ESC O, so "\e[d" is Left (4B00h) and
// "\eOd" Ctrl-Left (7300h). A further ESC in front adds Alt, which wins over Ctrl.
INSTANTIATE_TEST_SUITE_P(Rxvt, KeyDecoderSequences, testing::Values(
    SequenceCase{"Ctrl-F1", "\e[11^", 0x5E00, 1},
    SequenceCase{"Ctrl-F6", "\e[17^", 0x6300, 6},
    SequenceCase{"Shift-F11", "\e[23$", 0x8700, 11},
    SequenceCase{"Ctrl-F12", "\e[24^", 0x8A00, 12},
    SequenceCase{"Ctrl-Shift-F11 counts as Ctrl", "\e[23@", 0x8900, 11},
    SequenceCase{"Home", "\e[7~", 0x4700, 0},
    SequenceCase{"End", "\e[8~", 0x4F00, 0},
    SequenceCase{"Ctrl-Home", "\e[7^", 0x7700, 0},
    SequenceCase{"Ctrl-End", "\e[8^", 0x7500, 0},
    SequenceCase{"Ctrl-PgUp", "\e[5^", 0x8400, 0},
    SequenceCase{"Shift-Ins", "\e[2$", 0x5200, 0},
    SequenceCase{"Shift-Up", "\e[a", 0x4800, 0},
    SequenceCase{"Shift-Left", "\e[d", 0x4B00, 0},
    SequenceCase{"Ctrl-Left", "\eOd", 0x7300, 0},
    SequenceCase{"Ctrl-Right", "\eOc", 0x7400, 0},
    SequenceCase{"Alt-F1", "\e\e[11~", 0x6800, 1},
    SequenceCase{"Alt-Up", "\e\e[A", 0x9800, 0},
    SequenceCase{"Alt-Ctrl-Left counts as Alt", "\e\eOd", 0x9B00, 0}));

// After "\e[[" one more letter belongs to the key; ending the sequence at the second '[' would
// leave that letter to be typed. The numbers from 25 on are the shifted F keys, again with gaps:
// 26 is Shift-F2, 28 is Shift-F3.
INSTANTIATE_TEST_SUITE_P(LinuxConsole, KeyDecoderSequences, testing::Values(
    SequenceCase{"F1", "\e[[A", 0x3B00, 1},
    SequenceCase{"F2", "\e[[B", 0x3C00, 2},
    SequenceCase{"F5", "\e[[E", 0x3F00, 5},
    SequenceCase{"F6", "\e[17~", 0x4000, 6},
    SequenceCase{"Shift-F1", "\e[25~", 0x5400, 1},
    SequenceCase{"Shift-F2", "\e[26~", 0x5500, 2},
    SequenceCase{"Shift-F3", "\e[28~", 0x5600, 3},
    SequenceCase{"Shift-F4", "\e[29~", 0x5700, 4},
    SequenceCase{"Shift-F5", "\e[31~", 0x5800, 5},
    SequenceCase{"Shift-F6", "\e[32~", 0x5900, 6},
    SequenceCase{"Shift-F8", "\e[34~", 0x5B00, 8},
    SequenceCase{"Alt-F2 by the Alt prefix", "\e\e[[B", 0x6900, 2},
    SequenceCase{"keypad 5", "\e[G", 0x4C00, 0}));

// ESC and a printable character in one go are Alt with the key that types it, so '!' counts as 1
// and 'Z' as z. The character code is 0 except for Alt-Space, and the top row has scan codes of
// its own: 1 alone has 02h, Alt-1 has 78h. ESC before '[', 'O', ']' or 'P' may open a longer
// sequence, so those four are among the fallbacks.
INSTANTIATE_TEST_SUITE_P(AltPrefix, KeyDecoderSequences, testing::Values(
    SequenceCase{"Alt-A", "\ea", 0x1E00, 0},
    SequenceCase{"Alt-Z with Shift", "\eZ", 0x2C00, 0},
    SequenceCase{"Alt-1", "\e1", 0x7800, 0},
    SequenceCase{"Alt-9", "\e9", 0x8000, 0},
    SequenceCase{"Alt-0", "\e0", 0x8100, 0},
    SequenceCase{"Alt-minus", "\e-", 0x8200, 0},
    SequenceCase{"Alt-equals", "\e=", 0x8300, 0},
    SequenceCase{"Alt-Shift-1 is Alt-1", "\e!", 0x7800, 0},
    SequenceCase{"Alt-Enter", "\e\r", 0x1C00, 0},
    SequenceCase{"Alt-Backspace", "\e\x7f", 0x0E00, 0},
    SequenceCase{"Alt-Tab", "\e\t", 0xA500, 0},
    SequenceCase{"Alt-Space", "\e ", 0x3920, 0}));

// The form libvterm, kitty and xterm's modifyOtherKeys use for keys that have no byte of
// their own.
INSTANTIATE_TEST_SUITE_P(CharacterWithModifiers, KeyDecoderSequences, testing::Values(
    SequenceCase{"Ctrl-Enter", "\e[13;5u", 0x1C0A, 0},
    SequenceCase{"Shift-Enter is Enter", "\e[13;2u", 0x1C0D, 0},
    SequenceCase{"Ctrl-I", "\e[105;5u", 0x1709, 0},
    SequenceCase{"Ctrl-J", "\e[106;5u", 0x240A, 0},
    SequenceCase{"Ctrl-M", "\e[109;5u", 0x320D, 0},
    SequenceCase{"Ctrl-[", "\e[91;5u", 0x1A1B, 0},
    SequenceCase{"Ctrl-2", "\e[50;5u", 0x0300, 0},
    SequenceCase{"Ctrl-Shift-A is Ctrl-A", "\e[65;5u", 0x1E01, 0},
    SequenceCase{"Ctrl-Esc is Esc", "\e[27;5u", 0x011B, 0},
    SequenceCase{"Shift-Space", "\e[32;2u", 0x3920, 0},
    SequenceCase{"Ctrl-Tab", "\e[9;5u", 0x9400, 0},
    SequenceCase{"Ctrl-Backspace", "\e[127;5u", 0x0E7F, 0},
    SequenceCase{"Alt-Shift-B", "\e[66;4u", 0x3000, 0},
    SequenceCase{"a Cyrillic letter", "\e[1046u", 0x0086, 0},
    SequenceCase{"Ctrl-Enter, modifyOtherKeys", "\e[27;5;13~", 0x1C0A, 0}));

// The NUL case is built with a count, because a std::string made from the literal "\0" would be
// empty. Not every row is one byte: the characters beyond ASCII arrive as two or three bytes of
// UTF-8 and still make one stroke, with scan code 0 and the CP866 byte as character code, so
// U+0410 gives 0080h.
INSTANTIATE_TEST_SUITE_P(SingleBytes, KeyDecoderSequences, testing::Values(
    SequenceCase{"DEL is Backspace", "\x7f", 0x0E08, 0},
    SequenceCase{"Ctrl-H is Backspace", "\x08", 0x0E08, 0},
    SequenceCase{"NUL is Ctrl-2", std::string(1, '\0'), 0x0300, 0},
    SequenceCase{"Ctrl-C, the break key", "\x03", 0x2E03, 0},
    SequenceCase{"CR is Enter", "\r", 0x1C0D, 0},
    SequenceCase{"Tab", "\t", 0x0F09, 0},
    SequenceCase{"LF is Ctrl-J", "\n", 0x240A, 0},
    SequenceCase{"Ctrl-A", "\x01", 0x1E01, 0},
    SequenceCase{"Ctrl-T", "\x14", 0x1414, 0},
    SequenceCase{"Ctrl-]", "\x1d", 0x1B1D, 0},
    SequenceCase{"Ctrl-6", "\x1e", 0x071E, 0},
    SequenceCase{"a", "a", 0x1E61, 0},
    SequenceCase{"A", "A", 0x1E41, 0},
    SequenceCase{"1", "1", 0x0231, 0},
    SequenceCase{"blank", " ", 0x3920, 0},
    SequenceCase{"tilde", "~", 0x297E, 0},
    SequenceCase{"Cyrillic capital A", "\u0410", 0x0080, 0},
    SequenceCase{"Cyrillic small ya", "\u044F", 0x00EF, 0},
    SequenceCase{"Cyrillic capital Yo", "\u0401", 0x00F0, 0},
    SequenceCase{"Cyrillic small yo", "\u0451", 0x00F1, 0},
    SequenceCase{"numero sign", "\u2116", 0x00FC, 0},
    SequenceCase{"light shade", "\u2591", 0x00B0, 0},
    SequenceCase{"house, the glyph of 7Fh", "\u2302", 0x007F, 0}));

TEST(KeyDecoder, LoneEscIsEscOnlyAfterTheQuiet) {
    KeyDecoder decoder;
    std::vector<DecodedKey> out;
    decoder.feed(bytesOf("\e"), out);
    // ESC may be the key itself, the Alt prefix or the start of a sequence, so nothing may come
    // out yet; holding() is what shows that a decision is pending.
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(decoder.holding());
    // No clock runs in the decoder's tests: this call is the elapsed quiet, and it settles the
    // held byte as Esc.
    decoder.quietElapsed(out);
    EXPECT_EQ(out, std::vector{key(0x011B, 1)});
    EXPECT_FALSE(decoder.holding());
}

// The quiet may be reported before any input and again after a finished key. Neither call may add
// a key or repeat the last one, so x comes out exactly once.
TEST(KeyDecoder, QuietElapsedWithNothingHeldDoesNothing) {
    KeyDecoder decoder;
    std::vector<DecodedKey> out;
    decoder.quietElapsed(out);
    decoder.feed(bytesOf("x"), out);
    decoder.quietElapsed(out);
    EXPECT_EQ(out, std::vector{key(0x2D78, 1)});
}

TEST(KeyDecoder, EscThenAKeyInTheNextReadIsAlt) {
    KeyDecoder decoder;
    std::vector<DecodedKey> out;
    decoder.feed(bytesOf("\e"), out);
    decoder.feed(bytesOf("x"), out);
    // The held ESC joins the key of the later read: character code 0 instead of 78h, and length 2
    // for the bytes of both reads.
    EXPECT_EQ(out, std::vector{key(0x2D00, 2)});
}

TEST(KeyDecoder, EscThenTheQuietThenAKeyIsEscAndTheKey) {
    KeyDecoder decoder;
    std::vector<DecodedKey> out;
    decoder.feed(bytesOf("\e"), out);
    // The only difference from the test before: the quiet gives ESC out as a key, so the x that
    // follows is plain 2D78h and no longer Alt-X.
    decoder.quietElapsed(out);
    decoder.feed(bytesOf("x"), out);
    EXPECT_EQ(out, (std::vector{key(0x011B, 1), key(0x2D78, 1)}));
}

struct FallbackCase {
    const char* what;
    std::string bytes;
    // All keys in order. Their lengths add up to the size of the input in each row, so a byte
    // dropped or counted twice shows even where the strokes agree.
    std::vector<DecodedKey> expected;
};

class KeyDecoderFallbacks : public testing::TestWithParam<FallbackCase> {};

TEST_P(KeyDecoderFallbacks, DecodeAsDocumented) {
    // Since decode ends with the quiet, these cases fix what comes out but not whether it was
    // already there after feed.
    EXPECT_EQ(decode(GetParam().bytes), GetParam().expected) << GetParam().what;
}

// What happens when a sequence breaks off. ESC with only its introducer is Alt with that
// character: "\e[" is 1A00h, length 2. Once more bytes have followed, the parts come out as Esc
// and typed characters, so "\e[1;" makes four keys. With spare ESCs the last possible one is the
// Alt prefix: in "\e\e\e[A" the first is Esc and the other four bytes are Alt-Up.
INSTANTIATE_TEST_SUITE_P(Escape, KeyDecoderFallbacks, testing::Values(
    FallbackCase{"ESC [ cut by the quiet is Alt-[", "\e[", {key(0x1A00, 2)}},
    FallbackCase{"ESC O cut by the quiet is Alt-O", "\eO", {key(0x1800, 2)}},
    FallbackCase{"two ESCs are two Escs", "\e\e", {key(0x011B, 1), key(0x011B, 1)}},
    FallbackCase{"a partial sequence comes out as its bytes", "\e[1;",
                 {key(0x011B, 1), key(0x1A5B, 1), key(0x0231, 1), key(0x273B, 1)}},
    FallbackCase{"ESC before a control byte is Esc", "\e\x01", {key(0x011B, 1), key(0x1E01, 1)}},
    FallbackCase{"ESC before a Cyrillic letter is Esc", "\e\u0416",
                 {key(0x011B, 1), key(0x0086, 2)}},
    FallbackCase{"a control byte ends ESC [ short", "\e[\x01", {key(0x1A00, 2), key(0x1E01, 1)}},
    FallbackCase{"a control byte cuts a sequence", "\e[1\r",
                 {key(0x011B, 1), key(0x1A5B, 1), key(0x0231, 1), key(0x1C0D, 1)}},
    FallbackCase{"a sequence after a spare ESC", "\e\e\e[A", {key(0x011B, 1), key(0x9800, 4)}},
    FallbackCase{"ESC ESC then a letter", "\e\ex", {key(0x011B, 1), key(0x2D00, 2)}},
    FallbackCase{"a new ESC cuts a sequence", "\e[1\e[B",
                 {key(0x011B, 1), key(0x1A5B, 1), key(0x0231, 1), key(0x5000, 3)}}));

// What a terminal reports or a paste carries is passed over whole, never typed.
INSTANTIATE_TEST_SUITE_P(UnknownSequences, KeyDecoderFallbacks, testing::Values(
    FallbackCase{"an unknown CSI sequence", "a\e[99~b", {key(0x1E61, 1), ignored(5), key(0x3062, 1)}},
    FallbackCase{"an unknown modifier", "\e[1;17A", {ignored(7)}},
    FallbackCase{"a CSI sequence with intermediates", "\e[2 qx", {ignored(5), key(0x2D78, 1)}},
    FallbackCase{"an unknown final with '$'", "\e[99$~x", {ignored(6), key(0x2D78, 1)}},
    FallbackCase{"a mouse report", "\e[<0;12;7M", {ignored(10)}},
    FallbackCase{"a sequence longer than any key",
                 "\e[" + std::string(40, '1') + "~z", {ignored(43), key(0x2C7A, 1)}},
    FallbackCase{"an unknown SS3 key", "\eOzq", {ignored(3), key(0x1071, 1)}},
    FallbackCase{"an OSC title ended by BEL", "a\e]0;t\ab",
                 {key(0x1E61, 1), ignored(6), key(0x3062, 1)}},
    FallbackCase{"an OSC colour ended by ST", "\e]11;rgb:0/0/0\e\\x", {ignored(16), key(0x2D78, 1)}},
    FallbackCase{"an empty OSC", "\e]\a", {ignored(3)}},
    FallbackCase{"a DCS string", "\eP1$r0m\e\\", {ignored(9)}},
    FallbackCase{"a string with Cyrillic text", "\e]2;\u0416\a", {ignored(7)}},
    FallbackCase{"an ESC that cuts a string begins anew", "\e]0;t\e[A",
                 {ignored(5), key(0x4800, 3)}},
    FallbackCase{"a string cut by the quiet", "\e]0;ti", {ignored(6)}},
    FallbackCase{"a string cut by the quiet after an ESC", "\e]0;t\e",
                 {ignored(5), key(0x011B, 1)}},
    FallbackCase{"ESC ] cut by the quiet is Alt-]", "\e]", {key(0x1B00, 2)}},
    FallbackCase{"ESC P cut by the quiet is Alt-P", "\eP", {key(0x1900, 2)}},
    FallbackCase{"ESC ] before a control byte is Alt-]", "\e]\r", {key(0x1B00, 2), key(0x1C0D, 1)}},
    FallbackCase{"a control byte cuts a long sequence",
                 "\e[" + std::string(30, '2') + "\r", {ignored(32), key(0x1C0D, 1)}}));

// The two outcomes differ: a combination with Ctrl that has no PC stroke is ignored, while an
// unmodified character that CP866 lacks (8364 is the euro sign, U+20AC) is refused, as it is when
// it arrives in UTF-8.
INSTANTIATE_TEST_SUITE_P(CharacterWithModifiers, KeyDecoderFallbacks, testing::Values(
    FallbackCase{"Ctrl-1, which gives the PC no stroke", "\e[49;5u", {ignored(7)}},
    FallbackCase{"Ctrl with a Cyrillic letter", "\e[1046;5u", {ignored(9)}},
    FallbackCase{"a character CP866 lacks", "\e[8364u", {refused(7)}}));

// Malformed bytes are refused in the longest pieces that could have begun a character. E2 84 is a
// good start, so it is one refusal of 2 bytes; C0 never starts a character and A0 cannot follow
// ED, so those bytes are refused one by one. The literal before "a" is split because the hex
// escape would otherwise take the 'a' as another digit.
INSTANTIATE_TEST_SUITE_P(Utf8, KeyDecoderFallbacks, testing::Values(
    FallbackCase{"euro sign, which CP866 lacks", "\u20AC", {refused(3)}},
    FallbackCase{"a character beyond the BMP", "\U0001F600", {refused(4)}},
    FallbackCase{"the glyph of a control code", "\u263A", {refused(3)}},
    FallbackCase{"a stray continuation byte", "\x80", {refused(1)}},
    FallbackCase{"an overlong form", "\xC0\xAF", {refused(1), refused(1)}},
    FallbackCase{"a surrogate", "\xED\xA0\x80", {refused(1), refused(1), refused(1)}},
    FallbackCase{"a character cut by ASCII", "\xE2\x84" "a", {refused(2), key(0x1E61, 1)}},
    FallbackCase{"a character cut by the quiet", "\xD0", {refused(1)}}));

// A terminal of a single-byte page sends each of its characters as one byte.
TEST(KeyDecoder, ASingleBytePageTypesItsCharactersAsCp866) {
    // The page is set when the decoder is made. The decoders made without one, in the other tests,
    // read UTF-8, where Ж has length 2; here each character has length 1.
    const auto decodeIn = [](CodePage page, const std::string& input) {
        KeyDecoder decoder(page);
        std::vector<DecodedKey> out;
        decoder.feed(bytesOf(input), out);
        decoder.quietElapsed(out);
        return out;
    };
    // Ж and ж, and a letter with a sequence after it.
    EXPECT_EQ(decodeIn(CodePage::Koi8R, "\xF6\xD6\x1b[A"),
              (std::vector{key(0x0086, 1), key(0x00A6, 1), key(0x4800, 3)}));
    EXPECT_EQ(decodeIn(CodePage::Windows1251, "\xC6\xE6"), (std::vector{key(0x0086, 1), key(0x00A6, 1)}));
    // Input already in CP866 keeps its byte as the character code, so 86h gives 0086h.
    EXPECT_EQ(decodeIn(CodePage::Cp866, "\x86\xA6"), (std::vector{key(0x0086, 1), key(0x00A6, 1)}));
    // Windows-1251 leaves 98h undefined; its euro sign is no CP866 character.
    EXPECT_EQ(decodeIn(CodePage::Windows1251, "\x98\x88"), (std::vector{refused(1), refused(1)}));
    // UTF-8 bytes mean something else there: two characters, not one.
    EXPECT_EQ(decodeIn(CodePage::Koi8R, "\xD0\x96").size(), 2u);
}

// How the input is split into reads never changes what comes out.
TEST(KeyDecoder, SplitReadsDecodeAlike) {
    // Mixes strokes, a refused character (U+20AC) and an ignored sequence ("\e[99~") with spare
    // ESCs and two-byte letters, so that cuts fall inside each kind.
    const std::string input =
        "ab\e[1;5P\eOQ\e[[C\e\e[11~\u0416\u20AC\e[99~\ex\e[23$\x7f\r\e\e\e[A\xD0\x90zz\e[A";
    const auto whole = decode(input);
    // Reads of one byte cut at every possible place; 7 bytes is more than the longest sequence in
    // the input, so larger reads also hold several keys at once.
    for (std::size_t chunk = 1; chunk <= 7; ++chunk) {
        KeyDecoder decoder;
        std::vector<DecodedKey> out;
        for (std::size_t at = 0; at < input.size(); at += chunk) {
            // No quiet is reported between the reads. Reporting one after a read that ends in ESC
            // would turn a sequence into Esc and typed characters.
            decoder.feed(bytesOf(input.substr(at, chunk)), out);
        }
        decoder.quietElapsed(out);
        EXPECT_EQ(out, whole) << "reads of " << chunk << " bytes";
    }
    // Refused and ignored input counts here too, so the sum equals the input size only if every
    // byte is accounted for once.
    std::size_t total = 0;
    for (const auto& k : whole) total += k.length;
    EXPECT_EQ(total, input.size());
}

} // namespace
} // namespace qts
