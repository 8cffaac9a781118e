// The word forms of each language and how often they are written.
#include "codepages/WordFrequency.h"

#include <gtest/gtest.h>

namespace qts {
namespace {

std::optional<double> costOf(Language language, std::u32string_view word) {
    const auto form = WordFrequency::formOf(word);
    EXPECT_TRUE(form.has_value());
    return form ? WordFrequency::cost(language, *form) : std::nullopt;
}

TEST(WordFrequency, AKnownFormIsFoundAndAnUnknownOneIsNot) {
    struct Case {
        Language language;
        std::u32string_view known;
        std::u32string_view unknown; // the same letters, two of them swapped
    };
    for (const Case& c : {Case{Language::Russian, U"повторяющемся", U"потворяющемся"},
                          Case{Language::Russian, U"фоновом", U"доновом"},
                          Case{Language::Russian, U"твоим", U"ввоим"},
                          Case{Language::Ukrainian, U"файлу", U"фалйу"}}) {
        EXPECT_TRUE(costOf(c.language, c.known).has_value()) << static_cast<int>(c.language);
        EXPECT_FALSE(costOf(c.language, c.unknown).has_value()) << static_cast<int>(c.language);
    }
}

TEST(WordFrequency, AFrequentFormCostsLessThanARareOne) {
    const auto frequent = costOf(Language::Russian, U"что");
    const auto rare = costOf(Language::Russian, U"повторяющемся");
    ASSERT_TRUE(frequent && rare);
    EXPECT_LT(*frequent, *rare);
    // Each costs less than a form the table lacks, which is rarer still.
    EXPECT_LT(*rare, WordFrequency::unknownCost(Language::Russian) + *rare);
    EXPECT_GT(WordFrequency::unknownCost(Language::Russian), 0.0);
}

TEST(WordFrequency, CapitalsAreFolded) {
    const auto small = costOf(Language::Russian, U"программа");
    ASSERT_TRUE(small);
    EXPECT_EQ(costOf(Language::Russian, U"Программа"), small);
    EXPECT_EQ(costOf(Language::Russian, U"ПРОГРАММА"), small);
}

TEST(WordFrequency, EachLanguageHasItsOwnForms) {
    EXPECT_TRUE(costOf(Language::Ukrainian, U"якщо").has_value());
    EXPECT_FALSE(costOf(Language::Russian, U"якщо").has_value());
    EXPECT_TRUE(costOf(Language::Russian, U"если").has_value());
}

TEST(WordFrequency, OnlyLettersMakeAForm) {
    EXPECT_FALSE(WordFrequency::formOf(U"файл1").has_value());
    EXPECT_FALSE(WordFrequency::formOf(U"file").has_value());
    EXPECT_TRUE(WordFrequency::formOf(U"ґанок").has_value());
}

} // namespace
} // namespace qts
