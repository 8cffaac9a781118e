// What the word table knows beyond the forms the texts use: the other forms of their words, as
// the language's spelling dictionary gives them, and how the endings of neighbours go together.
#include "codepages/RepairKernel.h"
#include "codepages/Utf8.h"
#include "codepages/WordFrequency.h"

#include "support/RepairDamage.h"
#include "support/RepairSample.h"

#include <gtest/gtest.h>

#include <string>

namespace qts {
namespace {

WordFrequency::Form formOf(std::u32string_view word) {
    const auto form = WordFrequency::formOf(word);
    EXPECT_TRUE(form.has_value());
    return form.value_or(WordFrequency::Form{});
}

// Forms no tuning text has, of words the texts do use ("столбовой", "прибить"...), against the
// same letters as a key's map mixes them up.
struct UnwrittenForm {
    std::u32string_view form;
    std::u32string_view mixedUp;
};
constexpr UnwrittenForm unwrittenForms[] = {
    {U"столбовую", U"сволсовую"}, {U"мимолетного", U"мимолевного"}, {U"прибитому", U"присивому"},
    {U"пигментном", U"пиументном"}, {U"допускаемое", U"допускремое"}, {U"дротиками", U"дровиками"}};

TEST(WordFormsOfTheDictionary, OtherFormsOfTheWordsTheTextsUseAreKnownButRare) {
    const auto frequent = WordFrequency::cost(Language::Russian, formOf(U"что"));
    ASSERT_TRUE(frequent.has_value());
    for (const UnwrittenForm& c : unwrittenForms) {
        const auto cost = WordFrequency::cost(Language::Russian, formOf(c.form));
        ASSERT_TRUE(cost.has_value());
        EXPECT_GT(*cost, *frequent + 5.0);
        EXPECT_FALSE(WordFrequency::cost(Language::Russian, formOf(c.mixedUp)).has_value());
    }
}

// CP866 text read as Windows-1251 and converted back by F2: в and т, г and у, а and р ... share
// a byte. Each of these forms now wins over its mixed-up letters.
TEST(WordFormsOfTheDictionary, AKeysMapGivesThemBack) {
    const RepairChain chain{CodePage::Cp866, {WrongReading{ReadingPage::Windows1251, ConversionMode::WinToDos}, {}}, 1};
    RepairKernel kernel(chain);
    ASSERT_TRUE(kernel.choosesWords());
    kernel.setWordLanguage(Language::Russian);
    for (const UnwrittenForm& c : unwrittenForms) {
        std::string word;
        for (const char32_t letter : c.form) appendUtf8(word, letter);
        const std::string sentence = "Он сказал, что " + word + " было там.";
        EXPECT_EQ(undoneWhole(kernel, damagedBy(chain, sentence)), encodedIn(sentence, CodePage::Cp866)) << sentence;
    }
}

// An adjective agrees with its noun: "-ых" goes before "-ов" (новых домов) far more than "-ые"
// does, and "-ые" before "-ы" (новые файлы) more than "-ых". A pair of endings no text has is
// taken for chance.
TEST(WordFormsOfTheDictionary, TheEndingsOfNeighboursAgree) {
    const auto gain = [](std::u32string_view a, std::u32string_view b) {
        return WordFrequency::endingPairGain(Language::Russian, formOf(a), formOf(b));
    };
    EXPECT_GT(gain(U"новых", U"домов"), gain(U"новые", U"домов") + 1.0);
    EXPECT_GT(gain(U"новые", U"файлы"), gain(U"новых", U"файлы") + 1.0);
    // Only the last two letters of a longer word count, a short word counts whole.
    EXPECT_EQ(gain(U"противоположных", U"взглядов"), gain(U"новых", U"домов"));
    EXPECT_NE(gain(U"в", U"доме"), gain(U"на", U"доме"));
    EXPECT_EQ(gain(U"щщ", U"ьъ"), 0.0);
}

} // namespace
} // namespace qts
