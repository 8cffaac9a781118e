/*
 * Feeds byte values through tr, which wraps translateBlock, and compares the results with two
 * independent sources: a map computed through iconv, and byte ranges and pairs written out by
 * hand. The ranges, the count of outputs and the round-trip exceptions describe the same maps from
 * different sides, so a changed mapping usually has to be reflected in several tables here.
 */
#include "codepages/ModeTranslation.h"

#include "support/IconvOracle.h"
#include "codepages/CodePageCharacters.h"
#include "codepages/Utf8.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace qts {
namespace {

struct ModePages {
    ConversionMode mode;
    CodePage from;
    CodePage to;
};
constexpr ModePages modes[] = {
    {ConversionMode::DosToWin, CodePage::Cp866, CodePage::Windows1251},
    {ConversionMode::WinToDos, CodePage::Windows1251, CodePage::Cp866},
    {ConversionMode::DosToKoi8, CodePage::Cp866, CodePage::Koi8R},
    {ConversionMode::Koi8ToDos, CodePage::Koi8R, CodePage::Cp866},
};

// Both ends are included, so a single byte is written with first equal to last.
struct Range {
    int first;
    int last;
};

bool inRanges(int b, const std::vector<Range>& ranges) {
    for (const Range& r : ranges)
        if (b >= r.first && b <= r.last) return true;
    return false;
}

// Translates in place a block of one byte, so the result cannot depend on neighbouring bytes. The
// cast keeps the low eight bits; callers pass 0 to 255.
std::uint8_t tr(ConversionMode mode, int b) {
    auto byte = static_cast<std::uint8_t>(b);
    translateBlock(mode, {&byte, 1});
    return byte;
}

// glibc's iconv, which shares nothing with the program's tables, says what each byte is:
// a letter of the Russian alphabet goes to that letter's byte in the target, all else stays.
TEST(ModeMaps, EveryByteOfEveryModeMovesOnlyRussianLettersAsIconvHasThem) {
    const std::u32string_view alphabet = U"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя";
    for (const ModePages& m : modes) {
        IconvOracle toUtf8(m.from, CodePage::Utf8), fromUtf8(CodePage::Utf8, m.to);
        for (int b = 0; b < 256; ++b) {
            int expected = b;
            const std::uint8_t byte = static_cast<std::uint8_t>(b);
            const IconvOracle::Result utf8 = toUtf8.convert({&byte, 1});
            // A byte the source page leaves undefined makes iconv fail, as 0x98 does in
            // Windows-1251. It then counts as Invalid, and the expected value stays the byte
            // itself.
            const Utf8Sequence s = utf8.converted && !utf8.bytes.empty()
                                       ? readUtf8(utf8.bytes.data(), utf8.bytes.size())
                                       : Utf8Sequence{Utf8Sequence::Status::Invalid, 0, 0};
            if (b >= 0x80 && s.status == Utf8Sequence::Status::Character &&
                alphabet.find(s.character) != std::u32string_view::npos) {
                // The letter reaches the target page through UTF-8. For DosToWin, byte 128 is А in
                // CP866, D0 90 in UTF-8 and 192 in Windows-1251, so 192 is expected.
                const IconvOracle::Result target = fromUtf8.convert(utf8.bytes);
                ASSERT_TRUE(target.converted && target.bytes.size() == 1);
                expected = target.bytes[0];
            }
            EXPECT_EQ(tr(m.mode, b), expected) << "mode " << int(m.mode) << " byte " << b;
        }
    }
}

TEST(ModeMaps, NoneChangesNoByte) {
    for (int b = 0; b < 256; ++b) EXPECT_EQ(tr(ConversionMode::None, b), b);
}

// The 66 are the 33 letters in both cases. The other 190 bytes stay, and 47 of them already hold a
// value that some letter moves to, which leaves 190 + 66 - 47 = 209 outputs. In DosToWin those 47
// are 184, 192 to 223 and 242 to 255.
TEST(ModeMaps, EachModeChanges66BytesIntoOnly209DifferentOutputs) {
    for (const ModePages& m : modes) {
        int changed = 0;
        std::set<int> outputs;
        for (int b = 0; b < 256; ++b) {
            changed += tr(m.mode, b) != b;
            outputs.insert(tr(m.mode, b));
        }
        EXPECT_EQ(changed, 66) << "mode " << int(m.mode);
        EXPECT_EQ(outputs.size(), 209u) << "mode " << int(m.mode);
    }
}

TEST(ModeMaps, BytesPassUnchangedExactlyOnTheModesFixedRanges) {
    const struct {
        ConversionMode mode;
        std::vector<Range> unchanged;
    } cases[] = {
        {ConversionMode::DosToWin, {{0, 127}, {176, 223}, {242, 255}}},
        {ConversionMode::WinToDos, {{0, 167}, {169, 183}, {185, 191}}},
        {ConversionMode::DosToKoi8, {{0, 127}, {176, 223}, {242, 255}}},
        {ConversionMode::Koi8ToDos, {{0, 162}, {164, 178}, {180, 191}}},
    };
    // The comparison works both ways: a byte inside the ranges must stay, and a byte outside them
    // must change. The one-byte gaps, such as 168 and 184 in WinToDos, are Ё and ё.
    for (const auto& c : cases)
        for (int b = 0; b < 256; ++b)
            EXPECT_EQ(tr(c.mode, b) == b, inRanges(b, c.unchanged))
                << "mode " << int(c.mode) << " byte " << b;
}

TEST(ModeMaps, NamedCases) {
    using enum ConversionMode;
    // Many pairs sit on the edges of ranges. In DosToWin 128 to 175 move up by 64, 176 stays, 224
    // to 239 move up by 16, and 240 and 241 go to 168 and 184 on their own.
    const struct {
        ConversionMode mode;
        int byte;
        int expected;
    } cases[] = {
        {DosToWin, 13, 13},   {WinToDos, 10, 10},   {DosToKoi8, 9, 9},    {Koi8ToDos, 26, 26},
        {DosToWin, 255, 255}, {WinToDos, 255, 239}, {DosToKoi8, 255, 255}, {Koi8ToDos, 255, 154},
        {DosToWin, 128, 192}, {DosToWin, 175, 239}, {DosToWin, 224, 240}, {DosToWin, 239, 255},
        {DosToWin, 176, 176}, {DosToWin, 192, 192}, {DosToWin, 221, 221},
        {DosToWin, 240, 168}, {DosToWin, 241, 184},
        {WinToDos, 168, 240}, {WinToDos, 184, 241}, {WinToDos, 240, 224}, {WinToDos, 241, 225},
        {WinToDos, 185, 185}, {WinToDos, 128, 128}, {WinToDos, 167, 167}, {WinToDos, 192, 128},
        {DosToKoi8, 240, 179}, {DosToKoi8, 241, 163}, {DosToKoi8, 238, 192},
        {DosToKoi8, 158, 224}, {DosToKoi8, 130, 247}, {DosToKoi8, 224, 210},
        {DosToKoi8, 176, 176}, {DosToKoi8, 223, 223},
        {Koi8ToDos, 128, 128}, {Koi8ToDos, 162, 162}, {Koi8ToDos, 163, 241},
        {Koi8ToDos, 179, 240}, {Koi8ToDos, 192, 238}, {Koi8ToDos, 224, 158},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tr(c.mode, c.byte), c.expected) << "mode " << int(c.mode) << " byte " << c.byte;
}

TEST(ModeMaps, TheLowerHalfPassesUnchangedInEveryMode) {
    for (const ModePages& m : modes)
        for (int b = 0; b < 128; ++b) EXPECT_EQ(tr(m.mode, b), b) << "mode " << int(m.mode);
}

// A byte is lost when the first mode leaves it alone but the second takes it for a letter: 192
// stays 192 in DosToWin, then WinToDos turns it into 128. Each list therefore holds the 47 bytes
// that share an output with a letter in the first mode.
TEST(ModeMaps, RoundTripsRestoreEveryByteButTheirOwnExceptions) {
    using enum ConversionMode;
    const struct {
        ConversionMode first;
        ConversionMode second;
        std::vector<Range> notRestored;
    } cases[] = {
        {DosToWin, WinToDos, {{184, 184}, {192, 223}, {242, 255}}},
        {DosToKoi8, Koi8ToDos, {{179, 179}, {192, 223}, {242, 255}}},
        {WinToDos, DosToWin, {{128, 167}, {169, 175}}},
        {Koi8ToDos, DosToKoi8, {{128, 162}, {164, 175}}},
    };
    for (const auto& c : cases)
        for (int b = 0; b < 256; ++b)
            EXPECT_EQ(tr(c.second, tr(c.first, b)) != b, inRanges(b, c.notRestored))
                << "modes " << int(c.first) << " then " << int(c.second) << ", byte " << b;
}

// Letters come back because the second mode undoes the first on them: Ё is 240 in CP866, becomes
// 168, and returns to 240. The page is the source page of the first mode, since byteOf must give
// the byte that the round trip starts from.
TEST(ModeMaps, EveryLetterSurvivesEveryRoundTrip) {
    using enum ConversionMode;
    const struct {
        ConversionMode first;
        ConversionMode second;
        CodePage page;
    } cases[] = {
        {DosToWin, WinToDos, CodePage::Cp866},    {WinToDos, DosToWin, CodePage::Windows1251},
        {DosToKoi8, Koi8ToDos, CodePage::Cp866},  {Koi8ToDos, DosToKoi8, CodePage::Koi8R},
    };
    for (const auto& c : cases)
        for (const char32_t letter : russianLetters)
            EXPECT_EQ(tr(c.second, tr(c.first, byteOf(c.page, letter))), byteOf(c.page, letter));
}

} // namespace
} // namespace qts
