// UTF-16 told by its byte order mark or by the pattern of its units, and never a text of
// another page or binary data.
#include "codepages/Utf16Detection.h"

#include "codepages/CodePageNames.h"
#include "codepages/DetectionEvidence.h"
#include "codepages/Utf16.h"
#include "support/IconvOracle.h"
#include "TestRandom.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qts {
namespace {

std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

const std::string russian = "Съешь же ещё этих мягких французских булок, да выпей чаю.\n"
                            "В чащах юга жил бы цитрус? Да, но фальшивый экземпляр!\n";

std::optional<CodePage> pageOf(const std::optional<Detection>& detection) {
    return detection ? detection->page : std::nullopt;
}

TEST(Utf16Detection, TellsUtf16ByItsMarkOrItsUnits) {
    const struct {
        const char* what;
        std::string sample;
        CodePage page;
    } cases[] = {
        {"a little-endian mark", encodedIn(russian, CodePage::Utf16), CodePage::Utf16Le},
        {"a big-endian mark", "\xFE\xFF" + encodedIn(russian, CodePage::Utf16Be), CodePage::Utf16Be},
        {"a mark before ASCII", encodedIn("ok\n", CodePage::Utf16), CodePage::Utf16Le},
        {"little-endian Russian", encodedIn(russian, CodePage::Utf16Le), CodePage::Utf16Le},
        {"big-endian Russian", encodedIn(russian, CodePage::Utf16Be), CodePage::Utf16Be},
        {"Russian without a space", encodedIn("ВчащахюгажилбыцитрусДанофальшивыйэкземпляр", CodePage::Utf16Be),
         CodePage::Utf16Be},
        {"ASCII in UTF-16", encodedIn("Hello, world!\r\n", CodePage::Utf16Le), CodePage::Utf16Le},
        {"typography and a character beyond the BMP", encodedIn("«Ёлка» — №1… \U0001F600 ok\n", CodePage::Utf16Le),
         CodePage::Utf16Le},
        {"cut in the middle of a unit", encodedIn(russian, CodePage::Utf16Le).substr(0, 41), CodePage::Utf16Le},
    };
    for (const auto& c : cases) {
        const std::optional<Detection> detected = detectUtf16(bytesOf(c.sample));
        ASSERT_TRUE(detected) << c.what;
        EXPECT_EQ(detected->page, c.page) << c.what;
        EXPECT_FALSE(detected->ascii);
        EXPECT_GT(detected->confidence, 0.5);
        // What every other caller of detection gets too.
        EXPECT_EQ(detectEncoding(bytesOf(c.sample)).page, c.page) << c.what;
    }
}

// -v names the language of UTF-16 text as of any other page: what its letters read as.
TEST(Utf16Detection, NamesTheLanguageOfItsText) {
    const struct {
        std::string text;
        CodePage page;
        std::optional<Language> language;
    } cases[] = {
        {russian, CodePage::Utf16, Language::Russian},
        {"Привіт! Ця програма перетворює український текст, їжак і ґанок.\n", CodePage::Utf16Be,
         Language::Ukrainian},
        {"Hello, world!\r\n", CodePage::Utf16Le, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<Detection> detected = detectUtf16(bytesOf(encodedIn(c.text, c.page)));
        ASSERT_TRUE(detected) << c.text;
        EXPECT_EQ(detected->language, c.language) << c.text;
    }
}

TEST(Utf16Detection, NoOtherTextIsUtf16) {
    std::vector<std::string> samples;
    for (const CodePage page : allCodePages)
        if (!isUtf16(page)) samples.push_back(encodedIn(russian, page));
    samples.push_back("1 2 3 4 5 6 7 8 9 10 a b c d e f g\n"); // a space every other byte
    samples.push_back(std::string(64, '\0'));
    samples.push_back(std::string(2, '\xFF') + std::string(1, '\xFE')); // too short to tell
    samples.push_back("\xFF\xFE" + std::string("\x00\xDC", 2) + "abcdefgh");        // a mark, then no UTF-16
    // CP1251 text that starts with "яю", the bytes of a little-endian mark: what
    // follows reads as no text in UTF-16, and has no NUL that UTF-16 of any text has.
    samples.push_back(encodedIn("яю " + russian, CodePage::Windows1251));
    samples.push_back(encodedIn("юя, " + russian, CodePage::Windows1251)); // the big-endian mark
    TestRandom random(16);
    for (int round = 0; round < 50; ++round) {
        std::string binary;
        for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>(random.below(4) == 0 ? 0 : random.next()));
        samples.push_back(binary);
    }
    for (const std::string& sample : samples)
        EXPECT_EQ(pageOf(detectUtf16(bytesOf(sample))), std::nullopt) << sample.size() << " bytes";
}

// Such a text is then told as the page it is in.
TEST(Utf16Detection, AMarkBeforeTextOfAPageIsThatPage) {
    const std::string sample = encodedIn("яю " + russian, CodePage::Windows1251);
    EXPECT_EQ(detectEncoding(bytesOf(sample)).page, CodePage::Windows1251);
}

// UTF-16 holds NUL bytes, and its Cyrillic no byte beyond ASCII: the evidence keeps it from
// its start all the same, and reads it as UTF-16 rather than binary data.
TEST(Utf16Detection, TheEvidenceOfAnInputKeepsUtf16) {
    std::string text;
    while (text.size() < 3 * DetectionEvidence::stretchSize) text += russian;
    for (const CodePage page : {CodePage::Utf16Le, CodePage::Utf16Be}) {
        const std::string utf16 = encodedIn(text, page);
        for (const std::size_t part : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
            DetectionEvidence evidence;
            for (std::size_t at = 0; at < utf16.size(); at += part)
                evidence.add(bytesOf(utf16).subspan(at, std::min(part, utf16.size() - at)));
            EXPECT_EQ(evidence.firstEvidence(), 0u);
            EXPECT_EQ(evidence.detect().page, page) << codePageName(page) << ", parts of " << part;
        }
    }
}

} // namespace
} // namespace qts
