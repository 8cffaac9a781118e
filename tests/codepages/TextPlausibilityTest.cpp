/*
 * Checks the plausibility measure on UTF-32 literals: the language it picks, the cost it gives,
 * and its counts of letters and characters. Costs are compared only with one another or with zero,
 * so the weights behind them may change as long as the order holds.
 */
#include "codepages/TextPlausibility.h"

#include <gtest/gtest.h>

#include <string>

namespace qts {
namespace {

TEST(TextPlausibility, TellsTheLanguageOfEachAlphabet) {
    const struct {
        std::u32string_view text;
        Language language;
    } cases[] = {
        {U"Съешь же ещё этих мягких французских булок, да выпей чаю.", Language::Russian},
        {U"Чуєш їх, доцю, га? Кумедна ж ти, прощайся без ґольфів!", Language::Ukrainian},
        {U"У Іўі худы жвавы чорт у зялёнай камізэльцы пабег пад’есці фаршу з юшкай.", Language::Belarusian},
        {U"Ах, чудна българска земьо, полюшвай цъфтящи жита.", Language::Bulgarian},
        {U"Љубазни фењерџија чађавог лица хоће да ми покаже штос.", Language::Serbian},
        {U"Ѕидарски пејзаж: шугав билмез со чудење џвака ќофте и кељ на туѓ цех.", Language::Macedonian},
    };
    for (const auto& c : cases) {
        const Plausibility p = plausibilityOf(c.text);
        EXPECT_EQ(languageName(p.language), languageName(c.language)) << std::string(languageName(c.language));
        // Spaces and signs count too, one for each UTF-32 unit.
        EXPECT_EQ(p.characters, c.text.size());
    }
}

TEST(TextPlausibility, TextCostsLessThanItsMisreadings) {
    // The same words read in a wrong page: letters in a wrong order, case or kind.
    const struct {
        std::u32string_view text;
        // May differ in length from the text: the last row holds only "Мама", its eight UTF-8
        // bytes (D0h 9Ch for М) each read as a character.
        std::u32string_view misread;
    } cases[] = {
        {U"Я люблю тебя", U"џ люблю тебя"},
        {U"Москва, СССР", U"мОСКВА, ууут"},
        {U"Київ і Львів", U"Ки╞в ╕ Льв╕в"},
        {U"Мама мыла раму", U"Ð\u009cÐ°Ð¼Ð°"},
    };
    for (const auto& c : cases) {
        const Plausibility text = plausibilityOf(c.text);
        const Plausibility misread = plausibilityOf(c.misread);
        // Cost per character, since 14 characters are weighed against 8 in the last row.
        EXPECT_LT(text.cost / static_cast<double>(text.characters),
                  misread.cost / static_cast<double>(misread.characters));
    }
}

TEST(TextPlausibility, CountsLettersOfTheSixAlphabetsInEitherCase) {
    const Plausibility p = plausibilityOf(U"ЂАК, 12 đak ѣ ЎЇ!");
    // Ђ, А, К, Ў and Ї; Latin "đak", the digits and ѣ do not count.
    EXPECT_EQ(p.letters, 5u);
    EXPECT_EQ(p.characters, 17u);
    EXPECT_EQ(plausibilityOf(U"").cost, 0.0);
    EXPECT_GT(p.cost, 0.0);
}

} // namespace
} // namespace qts
