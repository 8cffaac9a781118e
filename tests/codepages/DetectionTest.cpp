#include "codepages/Detection.h"

#include "codepages/CodePageTables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qts {
namespace {

// Encodes UTF-8 text into a single-byte code page through its table; ASCII stays.
std::vector<std::uint8_t> encode(std::u32string_view text, const std::array<char32_t, 128>& high) {
    std::vector<std::uint8_t> bytes;
    for (const char32_t c : text) {
        if (c < 0x80) {
            bytes.push_back(static_cast<std::uint8_t>(c));
            continue;
        }
        std::size_t b = 0;
        while (b < 128 && high[b] != c) ++b;
        EXPECT_LT(b, 128u) << "U+" << std::hex << static_cast<std::uint32_t>(c);
        bytes.push_back(static_cast<std::uint8_t>(0x80 + b));
    }
    return bytes;
}

std::vector<std::uint8_t> utf8(std::string_view text) {
    return {text.begin(), text.end()};
}

struct PageCase {
    DetectedEncoding page;
    const std::array<char32_t, 128>* high;
};

constexpr PageCase singleBytePages[] = {
    {DetectedEncoding::Cp866, &cp866High},
    {DetectedEncoding::Windows1251, &windows1251High},
    {DetectedEncoding::Koi8R, &koi8rHigh},
};

TEST(DetectionTest, NamesEachSingleBytePageOfRussianProse) {
    const std::u32string_view texts[] = {
        U"Выводит информацию о файлах (текущий каталог по умолчанию).",
        U"ВЫВОДИТ ИНФОРМАЦИЮ О ФАЙЛАХ (ТЕКУЩИЙ КАТАЛОГ ПО УМОЛЧАНИЮ).",
        U"Мама мыла раму",
        U"привет",
    };
    for (const PageCase& page : singleBytePages) {
        for (const std::u32string_view text : texts) {
            const Detection d = detectEncoding(encode(text, *page.high));
            EXPECT_EQ(d.encoding, page.page) << detectedName(page.page);
        }
    }
}

TEST(DetectionTest, NamesUtf8AndAscii) {
    EXPECT_EQ(detectEncoding(utf8("Мама мыла раму")).encoding, DetectedEncoding::Utf8);
    const Detection ascii = detectEncoding(utf8("plain text, 42\n"));
    EXPECT_EQ(ascii.encoding, DetectedEncoding::Ascii);
    EXPECT_EQ(ascii.confidence, 1.0);
    EXPECT_EQ(detectEncoding({}).encoding, DetectedEncoding::Ascii);
}

TEST(DetectionTest, AcceptsUtf8CutInsideACharacterAtTheEndOfTheSample) {
    std::vector<std::uint8_t> sample = utf8("Выводит информацию о файлах");
    sample.pop_back(); // half of the last letter
    EXPECT_EQ(detectEncoding(sample).encoding, DetectedEncoding::Utf8);
}

TEST(DetectionTest, CallsBinaryDataUnknown) {
    std::vector<std::uint8_t> binary;
    for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<std::uint8_t>((i * 7919) >> 3));
    EXPECT_EQ(detectEncoding(binary).encoding, DetectedEncoding::Unknown);
}

TEST(DetectionTest, NamesEveryEncodingAsTheCommandLineSpellsIt) {
    EXPECT_EQ(detectedName(DetectedEncoding::Cp866), "CP866");
    EXPECT_EQ(detectedName(DetectedEncoding::Windows1251), "CP1251");
    EXPECT_EQ(detectedName(DetectedEncoding::Koi8R), "KOI8-R");
    EXPECT_EQ(detectedName(DetectedEncoding::Utf8), "UTF-8");
    EXPECT_EQ(detectedName(DetectedEncoding::Ascii), "ASCII");
    EXPECT_EQ(detectedName(DetectedEncoding::Unknown), "unknown");
    EXPECT_EQ(codePageOf(DetectedEncoding::Koi8R), CodePage::Koi8R);
    EXPECT_EQ(codePageOf(DetectedEncoding::Ascii), std::nullopt);
}

} // namespace
} // namespace qts
