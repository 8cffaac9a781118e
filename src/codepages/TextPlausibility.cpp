#include "codepages/TextPlausibility.h"

#include "codepages/RussianLetterTriples.h"

#include <array>

namespace qts {

namespace {

// What a character that is no Russian letter costs, by its kind, in nats: what text holds
// often is cheap, what only a wrong reading makes (box drawing, accented Latin letters,
// controls) is dear.
constexpr double spaceCost = 0.5;
constexpr double punctuationCost = 2.5;
constexpr double latinLetterCost = 3.5;
constexpr double typographyCost = 3.5;  // « » — – … № quotes, the no-break space
constexpr double ukrainianLetterCost = 3.0; // і ї є, frequent in Ukrainian
constexpr double otherCyrillicCost = 6.0;   // the letters of the other Cyrillic alphabets
// A capital letter: text holds far fewer of them than small ones.
constexpr double capitalCost = 1.0;
constexpr double westernLetterCost = 7.5; // accented Latin letters
constexpr double symbolCost = 9.0;        // box drawing, signs, controls, anything else
// A capital after a small letter inside a word: names and words in capitals have none.
constexpr double smallToCapitalCost = 4.0;

// The state of the letter model for a Russian letter, capital or small; wordGap for none.
std::uint8_t letterState(char32_t c) noexcept {
    if (c >= U'а' && c <= U'я') {
        const auto index = static_cast<std::uint8_t>(c - U'а');
        return static_cast<std::uint8_t>(index < 6 ? index : index + 1); // ё follows е
    }
    if (c >= U'А' && c <= U'Я') return letterState(c + (U'а' - U'А'));
    if (c == U'ё' || c == U'Ё') return 6;
    return wordGap;
}

bool isSpace(char32_t c) noexcept { return c == U' ' || c == U'\n' || c == U'\t' || c == U'\r'; }

double kindCost(char32_t c) noexcept {
    if (c < 0x80) {
        if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z')) return latinLetterCost;
        if (c < 0x20 || c == 0x7F) return symbolCost;
        return punctuationCost;
    }
    switch (c) {
    case U'«': case U'»': case U'—': case U'–': case U'…': case U'№': case U'\u00A0':
    case U'“': case U'”': case U'„': case U'’': case U'‘':
        return typographyCost;
    default: break;
    }
    switch (c) {
    case U'і': case U'ї': case U'є': case U'І': case U'Ї': case U'Є': return ukrainianLetterCost;
    default: break;
    }
    if (c >= 0x0400 && c <= 0x045F) return otherCyrillicCost;
    if (c == U'Ґ' || c == U'ґ') return otherCyrillicCost;
    if (c >= 0x00C0 && c <= 0x024F && c != U'×' && c != U'÷') return westernLetterCost;
    return symbolCost;
}

} // namespace

std::string_view languageName(Language language) noexcept {
    static constexpr std::array<std::string_view, languageCount> names{
        "Russian", "Ukrainian", "Belarusian", "Bulgarian", "Serbian", "Macedonian"};
    return names[static_cast<std::size_t>(language)];
}

Plausibility plausibilityOf(std::u32string_view text) noexcept {
    Plausibility p;
    // The two states before, as the letter model counts them: a word's first letter follows
    // the last letter of the word before and the gap.
    std::uint8_t a = wordGap, b = wordGap;
    bool small = false; // the letter before, inside the word, was a small one
    const auto cost = [&](std::uint8_t next) {
        return letterTripleCost[(std::size_t{a} * letterStates + b) * letterStates + next] / letterCostScale;
    };
    for (const char32_t c : text) {
        ++p.characters;
        if (c >= 0x0400 && c <= 0x04FF) ++p.letters;
        const std::uint8_t state = letterState(c);
        if (state != wordGap) {
            const bool capital = c < U'а' && c != U'ё';
            if (capital) p.cost += small ? smallToCapitalCost : capitalCost;
            small = !capital;
            p.cost += cost(state);
            a = b;
            b = state;
            continue;
        }
        if (b != wordGap) {
            p.cost += cost(wordGap);
            a = b;
            b = wordGap;
        }
        small = false;
        p.cost += isSpace(c) ? spaceCost : kindCost(c);
    }
    if (b != wordGap) p.cost += cost(wordGap);
    return p;
}

} // namespace qts
