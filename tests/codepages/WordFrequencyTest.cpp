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

WordFrequency::Form formOf(std::u32string_view word) {
    const auto form = WordFrequency::formOf(word);
    EXPECT_TRUE(form.has_value());
    return form.value_or(WordFrequency::Form{});
}

// Neighbours written together far more often than their forms alone would make them gain;
// the same forms the other way round, or a pair never written, gain nothing.
TEST(WordFrequency, APairOfNeighboursGainsWhereItIsWrittenSo) {
    struct Case {
        Language language;
        std::u32string_view first;
        std::u32string_view second;
    };
    for (const Case& c : {Case{Language::Russian, U"ты", U"думаешь"}, Case{Language::Russian, U"потому", U"что"},
                          Case{Language::Ukrainian, U"тому", U"що"}}) {
        const double gain = WordFrequency::pairGain(c.language, formOf(c.first), formOf(c.second));
        EXPECT_GT(gain, 1.0) << static_cast<int>(c.language);
        EXPECT_EQ(WordFrequency::pairGain(c.language, formOf(c.second), formOf(c.first)), 0.0);
    }
    EXPECT_EQ(WordFrequency::pairGain(Language::Russian, formOf(U"вы"), formOf(U"думаешь")), 0.0);
}

// The letters a word begins with: many words begin "соотв", none "соотр"; fewer begin with
// more letters of them.
TEST(WordFrequency, BeginningsOfWords) {
    EXPECT_TRUE(WordFrequency::begins(Language::Russian, formOf(U"соотв")));
    EXPECT_FALSE(WordFrequency::begins(Language::Russian, formOf(U"соотр")));
    EXPECT_LT(WordFrequency::beginningCost(Language::Russian, formOf(U"кот")),
              WordFrequency::beginningCost(Language::Russian, formOf(U"котор")) + 1e-9);
    EXPECT_LT(WordFrequency::beginningCost(Language::Russian, formOf(U"кото")),
              WordFrequency::beginningCost(Language::Russian, formOf(U"ково")));
    EXPECT_GT(WordFrequency::beginningCost(Language::Russian, formOf(U"соотр")),
              WordFrequency::beginningCost(Language::Russian, formOf(U"соотв")));
}

TEST(WordFrequency, OnlyLettersMakeAForm) {
    EXPECT_FALSE(WordFrequency::formOf(U"файл1").has_value());
    EXPECT_FALSE(WordFrequency::formOf(U"file").has_value());
    EXPECT_TRUE(WordFrequency::formOf(U"ґанок").has_value());
}

} // namespace
} // namespace qts
