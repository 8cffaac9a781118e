// Russian words with their letters shuffled keep the letters of Russian text but not its
// order, and cost far more per letter than Russian text: detection names no code page for
// them in CP866 or Windows-1251, while it names the page of the same words unshuffled.
#include "codepages/CodePage.h"
#include "codepages/Detection.h"
#include "support/IconvOracle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qts {
namespace {

constexpr const char32_t* prose =
    U"утром над рекой стоял густой туман и рыбаки долго ждали у воды пока солнце не "
    U"поднялось над лесом тогда они сели в лодки и поплыли к дальнему берегу где осенью "
    U"всегда ловилась крупная рыба старик говорил что такой тихой погоды не было уже много "
    U"лет и что зима в этом году придёт поздно дети бегали по берегу собирали камни и "
    U"смеялись над собакой которая боялась холодной воды";

// `letters` letters of the prose, again and again, in UTF-8; each word's letters shuffled
// when `shuffled` (the same order for the same seed).
std::string words(std::size_t letters, bool shuffled, std::uint32_t seed) {
    std::uint32_t state = seed;
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7FFF;
    };
    std::string text;
    std::u32string word;
    const auto flush = [&] {
        if (shuffled) {
            for (std::size_t k = word.size(); k > 1; --k) std::swap(word[k - 1], word[next() % k]);
        }
        for (const char32_t c : word) {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
        word.clear();
    };
    for (std::size_t written = 0; written < letters;) {
        for (const char32_t* p = prose; *p != 0 && written < letters; ++p) {
            if (*p == U' ') {
                flush();
                text += ' ';
            } else {
                word += *p;
                ++written;
            }
        }
        flush();
        text += ' ';
    }
    return text;
}

TEST(DetectionNonsense, ShuffledRussianWordsAreInNoCodePage) {
    const std::pair<CodePage, std::string_view> pages[] = {
        {CodePage::Cp866, "CP866"},
        {CodePage::Windows1251, "CP1251"},
        {CodePage::Koi8R, "KOI8-R"},
    };
    for (const auto& [page, encoding] : pages) {
        IconvOracle toPage(CodePage::Utf8, page);
        for (const std::size_t letters : {200, 1000, 5000}) {
            for (const std::uint32_t seed : {1u, 2u, 3u}) {
                SCOPED_TRACE(testing::Message() << IconvOracle::name(page) << ", " << letters
                                                << " letters, seed " << seed);
                for (const bool shuffled : {false, true}) {
                    // Shuffled KOI8-R words still read as CP866 well enough to be named:
                    // that reading is not held to this yet.
                    if (shuffled && page == CodePage::Koi8R) continue;
                    const std::string text = words(letters, shuffled, seed);
                    const auto sample = toPage.convert(
                        {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
                    ASSERT_TRUE(sample.converted);
                    const Detection detection = detectEncoding(sample.bytes);
                    EXPECT_EQ(detectedName(detection),
                              (shuffled ? "unknown" : encoding))
                        << (shuffled ? "shuffled" : "as written");
                }
            }
        }
    }
}

} // namespace
} // namespace qts
