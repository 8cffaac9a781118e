#pragma once

#include "codepages/CodePages.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qts {

enum class Language : std::uint8_t { Russian, Ukrainian, Belarusian, Bulgarian, Serbian, Macedonian };
inline constexpr std::size_t languageCount = 6;

// "Russian", "Ukrainian", "Belarusian", "Bulgarian", "Serbian", "Macedonian"
std::string_view languageName(Language language) noexcept;

// How well one language explains a text.
struct Plausibility {
    // -log P(text) in nats under the language that explains it best, summed over every
    // character (letters by the language's letter model, everything else by its kind), so two
    // texts of different lengths compare: lower is more plausible.
    double cost = 0;
    std::size_t characters = 0; // characters scored
    std::size_t letters = 0;    // Cyrillic letters among them
    Language language = Language::Russian; // the language of the lowest cost
    double letterCost = 0; // the part of cost that comes from the letters and the gaps between words
};

// The letters of text in its language cost about 2.5 each, the gaps between words included; a
// reading whose letters cost much more per letter than this is in none of the six languages.
// How much more depends on how many letters there are: a few letters of real text can cost a lot.
double notTextCost(std::size_t letters) noexcept;

// Whether a scored text reads as text of one of the six languages: it has letters, and they
// cost no more than notTextCost per letter.
bool readsAsText(const Plausibility& p) noexcept;

// Scores any Unicode text, of any length (0 gives cost 0). Pure, thread-safe, allocates nothing.
// Characters beside the letters are weighed as a text in a single-byte Cyrillic page holds
// them: Latin-1 signs, Greek or CJK are rare there.
Plausibility plausibilityOf(std::u32string_view text) noexcept;

// What one character is to the models. Letters are those of the six alphabets, folded to
// small letters (capitals score as small ones do); everything else is one of a few kinds
// with a cost of its own.
enum class CharacterKind : std::uint8_t {
    Letter,
    Gap,       // ASCII that is not a control or a letter: space, punctuation, digits
    Latin,     // an ASCII letter
    Box,       // box drawing, blocks, shades
    Symbol,    // what Cyrillic texts use beside letters: « » — № ° ...
    Rare,      // a character of a single-byte page that Cyrillic text hardly ever holds
    Foreign,   // a character of another script, or one that Cyrillic text never holds
    Text,      // in UTF-8: ordinary text beside Cyrillic (another language, typography)
    Undefined, // a byte the code page leaves without a character
    Control,   // a control byte no text file holds
};

// The small letters of cyrillicLetters, in its order: the index of a letter among them is
// its number to the models.
inline constexpr std::size_t cyrillicLetterCount = 47;
inline constexpr std::array<char32_t, cyrillicLetterCount> cyrillicSmallLetters = [] {
    std::array<char32_t, cyrillicLetterCount> small{};
    std::size_t n = 0;
    for (const char32_t c : cyrillicLetters)
        if ((c >= U'\u0430' && c <= U'\u045F') || c == U'\u0491') small[n++] = c;
    return small;
}();

struct CharacterClass {
    CharacterKind kind = CharacterKind::Rare;
    std::uint8_t letter = 0; // for a letter, its index in cyrillicSmallLetters
    bool upper = false;
};

constexpr char32_t smallLetterOf(char32_t c) noexcept {
    if (c >= U'\u0410' && c <= U'\u042F') return c + 0x20;
    if (c >= U'\u0400' && c <= U'\u040F') return c + 0x50;
    if (c == U'\u0490') return U'\u0491';
    return c;
}

constexpr CharacterClass classifyCharacter(char32_t c) noexcept {
    if (c < 0x80) {
        const bool control = (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' &&
                              c != '\v' && c != 0x1A) || c == 0x7F;
        const bool latin = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
        return {control ? CharacterKind::Control : latin ? CharacterKind::Latin : CharacterKind::Gap, 0, false};
    }
    if (c == noCharacter) return {CharacterKind::Undefined, 0, false};
    if ((c >= U'\u0400' && c <= U'\u045F') || c == U'\u0490' || c == U'\u0491') {
        const char32_t small = smallLetterOf(c);
        for (std::size_t i = 0; i < cyrillicLetterCount; ++i)
            if (cyrillicSmallLetters[i] == small)
                return {CharacterKind::Letter, static_cast<std::uint8_t>(i), small != c};
        return {CharacterKind::Rare, 0, false}; // a Cyrillic letter of none of the six alphabets
    }
    if (c >= U'\u2500' && c <= U'\u25A0') return {CharacterKind::Box, 0, false};
    switch (c) {
    case U'\u00A0': case U'\u00AB': case U'\u00BB': case U'\u2013': case U'\u2014':
    case U'\u2116': case U'\u2018': case U'\u2019': case U'\u201C': case U'\u201D':
    case U'\u201E': case U'\u2026': case U'\u00B0': case U'\u00A9': case U'\u00B7':
    case U'\u2022': case U'\u00A7': case U'\u2122': case U'\u00AE': case U'\u20AC':
        return {CharacterKind::Symbol, 0, false};
    default:
        // The single-byte pages reach only a few dozen characters beside the letters, and
        // those are Latin-1, Cyrillic or general punctuation.
        return {c < 0x800 || (c >= 0x2000 && c < 0x2400) ? CharacterKind::Rare : CharacterKind::Foreign, 0,
                false};
    }
}

// Scores a text, character by character, in each of the six languages at once: the cost of
// its letters as a chain of letters and word gaps, each letter after the two before it in the
// language's model (a letter of another of the alphabets costs much), and of everything
// else by its kind, which is the same in every language.
class PlausibilityScorer {
public:
    // `identity` tells characters of one kind apart: the byte, or the code point.
    void add(CharacterClass c, char32_t identity) noexcept;
    // The text ends: the last word ends.
    void finish() noexcept { endWord(); }
    // The text stops where it may have been cut, inside a word: the letters of the last word
    // count, not that it ends there.
    void stop() noexcept {
        cut_ = true;
        endWord();
    }
    // The text ends inside a character: as unlikely as a rare one.
    void addCutCharacter() noexcept;

    PlausibilityScorer() noexcept;

    // -ln P of all scored, in nats, under `language`.
    double cost(Language language) const noexcept { return kindCost_ + letterCost(language); }
    // The part of it that comes from the letters and the gaps between words, and from how the
    // words are written: their case, and what they are glued to.
    double letterCost(Language language) const noexcept;
    // The language of the lowest cost (the first of them in the order of Language).
    Language best() const noexcept;
    double bestCost() const noexcept { return cost(best()); }

    std::size_t characters() const noexcept { return characters_; }
    std::size_t letters() const noexcept { return letters_; }
    std::size_t controls() const noexcept { return controls_; }
    // Characters that are neither letters nor gaps: those of ordinary text (box drawing,
    // symbols, other languages), and odd ones (rare, foreign, undefined, controls).
    std::size_t ordinary() const noexcept { return ordinary_; }
    std::size_t odd() const noexcept { return odd_; }

private:
    void addLetter(CharacterClass c) noexcept;
    void endWord() noexcept;

    double kindCost_ = 0;
    double wordShapeCost_ = 0;
    // Per language, in quarters of a nat: whole numbers, so the sum is exact and cheap.
    std::array<std::uint32_t, languageCount> letterCosts_{};
    // Per language, the cost of the word so far read as an abbreviation: capitals each as
    // likely as the first letter of a word.
    std::array<std::uint32_t, languageCount> abbreviationCosts_{};
    // Per language, the letter costs of the word so far, in the chain.
    std::array<std::uint32_t, languageCount> wordCosts_{};
    std::array<std::uint8_t, languageCount> beforePrevious_{};
    std::array<std::uint8_t, languageCount> previous_{};
    std::size_t characters_ = 0;
    std::size_t letters_ = 0;
    std::size_t controls_ = 0;
    std::size_t ordinary_ = 0;
    std::size_t odd_ = 0;
    std::size_t wordLength_ = 0;
    std::size_t upperRun_ = 0;
    bool previousUpper_ = false;
    bool allUpper_ = true; // every letter of the word so far is a capital
    bool firstUpper_ = false;
    // What comes before the word: the text goes on from a word or a comma, or a sentence
    // has ended; neither at the start, after a line end or after other signs.
    enum class Before : std::uint8_t { Nothing, MidSentence, SentenceEnd };
    Before before_ = Before::Nothing;
    Before wordBefore_ = Before::Nothing;
    bool previousBox_ = false;
    bool previousLetter_ = false;
    bool previousSymbolGlue_ = false; // the last character is a sign no word follows unspaced
    bool cut_ = false; // stop() came: the last word is not ended
    bool previousOpen_ = true; // the text starts, or a space, a line end or box drawing came
    bool previousAllUpper_ = false; // the last word had two capitals or more and no small letter
    bool previousLatin_ = false;
    char32_t previousIdentity_ = 0;
};

} // namespace qts
