#include "codepages/TextPlausibility.h"

#include "codepages/LanguageModel.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qts {

namespace {

// A letter that is not in a language's alphabet.
constexpr std::uint8_t notInAlphabet = 0xFF;

struct LanguageStates {
    std::array<std::uint8_t, cyrillicLetterCount> ofLetter{}; // the state of each letter
    std::uint8_t count = 0;                                   // letters + the word gap
    std::uint8_t gap = 0;
};

constexpr std::array<LanguageStates, languageCount> languageStates = [] {
    std::array<LanguageStates, languageCount> all{};
    for (std::size_t l = 0; l < languageCount; ++l) {
        LanguageStates& states = all[l];
        const std::u32string_view alphabet = letterModels[l].alphabet;
        for (std::size_t i = 0; i < cyrillicLetterCount; ++i) {
            const std::size_t at = alphabet.find(cyrillicSmallLetters[i]);
            states.ofLetter[i] = at == std::u32string_view::npos ? notInAlphabet : static_cast<std::uint8_t>(at);
        }
        states.gap = static_cast<std::uint8_t>(alphabet.size());
        states.count = static_cast<std::uint8_t>(alphabet.size() + 1);
    }
    return all;
}();

constexpr bool modelsFitTheirAlphabets() noexcept {
    for (std::size_t l = 0; l < languageCount; ++l) {
        const std::size_t states = languageStates[l].count;
        if (letterModels[l].tripleCosts.size() != states * states * states) return false;
        for (const char32_t c : letterModels[l].alphabet)
            if (std::find(cyrillicSmallLetters.begin(), cyrillicSmallLetters.end(), c) == cyrillicSmallLetters.end())
                return false;
    }
    return true;
}
static_assert(modelsFitTheirAlphabets(), "a cost for every triple of each alphabet, of letters the models know");

// The cost of a triple in quarters of a nat, as the model writes it.
constexpr std::uint32_t tripleCost(const LetterModel& model, std::size_t index) noexcept {
    const auto c = static_cast<unsigned char>(model.tripleCosts[index]);
    return c - static_cast<unsigned char>(letterCostBase) - (c > '?') - (c > '\\');
}

// Costs (natural logarithms) of what is not a chain of letters. They are set by hand, from
// how often such characters appear in Cyrillic text files, not learnt: the corpus holds
// letters and ASCII only.
constexpr double symbolCost = 6.9;     // about one in a thousand characters
constexpr double rareCost = 11.5;      // about one in a hundred thousand
constexpr double foreignCost = 25.0;   // one of a million characters, each hardly ever seen
constexpr double textCost = 9.2;       // about one in ten thousand
constexpr double undefinedCost = 20.7; // about one in a billion
constexpr double boxStartCost = 9.2;   // a line of a table or frame starts,
constexpr double boxRepeatCost = 0.5;  // goes on with the same character,
constexpr double boxTurnCost = 4.6;    // or with another one (a corner, a crossing)
// Box drawing glued to anything but a space, a line end or more box drawing, before or after
// it: frames hold their text apart; a letter that a page lacks reads as box drawing inside a
// word or before a full stop ("Ки╞в" is "Київ" in KOI8-R, "╖╖." "її.").
constexpr double boxGluedCost = 4.6;
// A sign that ends or stands apart from words (» ” … № € ...) glued before a letter, or an
// opening quote glued after one: quotes open before words and close after them ("»счезнет"
// is "Исчезнет" in Windows-1251 read as MacCyrillic).
constexpr double symbolGluedCost = 4.6;
// A Latin letter glued to a Cyrillic one: words keep to one script, a misread one does not
// ("Grіße" is "Größe" in Latin-1 read as CP1125).
constexpr double latinBesideLetterCost = 6.9;
// A capital right after a small letter inside a word ("мОСКВА" is "Москва" read in the
// wrong one of KOI8-R and Windows-1251); a small letter after two capitals ("МОСква").
constexpr double lowerToUpperCost = 6.9;
constexpr double upperRunToLowerCost = 4.6;
// A word in a capital inside a sentence (after a word or a comma), or in a small letter after
// the end of one: each about one word in twenty in the corpus. ("я люблю" in MacCyrillic is
// "Я люблю" in Windows-1251, "мати аргумент, я" "мати аргумент, Я".) Words all in capitals
// are left alone: they are abbreviations, or a text in capitals (and so is a one-letter
// capital after such a word).
constexpr double capitalInSentenceCost = 3.0;
constexpr double smallAfterSentenceCost = 3.0;
// A letter of another of the six alphabets, in quarters of a nat: about one in a million
// letters (a quotation, a name).
constexpr std::uint32_t otherAlphabetCost = 14 * 4;
// Short words in capitals are often abbreviations ("СССР", "США"), whose letters follow no
// chain: such a word costs at most this much (quarters of a nat) beside its letters, each
// as likely as the first letter of a word.
constexpr std::size_t longestAbbreviation = 5;
constexpr std::uint32_t abbreviationCost = 3 * 4;
static_assert(letterCostScale == 4);

} // namespace

std::string_view languageName(Language language) noexcept {
    switch (language) {
    case Language::Russian: return "Russian";
    case Language::Ukrainian: return "Ukrainian";
    case Language::Belarusian: return "Belarusian";
    case Language::Bulgarian: return "Bulgarian";
    case Language::Serbian: return "Serbian";
    case Language::Macedonian: return "Macedonian";
    }
    return "Russian";
}

PlausibilityScorer::PlausibilityScorer() noexcept {
    for (std::size_t l = 0; l < languageCount; ++l) beforePrevious_[l] = previous_[l] = languageStates[l].gap;
}

double PlausibilityScorer::letterCost(Language language) const noexcept {
    return static_cast<double>(letterCosts_[static_cast<std::size_t>(language)]) / letterCostScale + wordShapeCost_;
}

Language PlausibilityScorer::best() const noexcept {
    const auto lowest = std::min_element(letterCosts_.begin(), letterCosts_.end());
    return static_cast<Language>(lowest - letterCosts_.begin());
}

constexpr bool opensWords(char32_t c) noexcept {
    return c == U'\u00AB' || c == U'\u201E' || c == U'\u201C' || c == U'\u2018';
}

// Signs a word may follow with no space between: opening quotes, dashes, a no-break space.
constexpr bool leadsToWords(char32_t c) noexcept {
    return opensWords(c) || c == U'\u2013' || c == U'\u2014' || c == U'\u00A0';
}

constexpr bool isSpace(CharacterClass c, char32_t identity) noexcept {
    return c.kind == CharacterKind::Gap &&
           (identity == ' ' || identity == '\t' || identity == '\n' || identity == '\r' || identity == '\f' ||
            identity == '\v');
}

void PlausibilityScorer::add(CharacterClass c, char32_t identity) noexcept {
    ++characters_;
    const bool space = isSpace(c, identity);
    if (c.kind == CharacterKind::Box ? !previousOpen_ : previousBox_ && !space) wordShapeCost_ += boxGluedCost;
    previousOpen_ = space || c.kind == CharacterKind::Box;
    const bool afterSymbolGlue = std::exchange(previousSymbolGlue_, false);
    switch (c.kind) {
    case CharacterKind::Letter:
        if (afterSymbolGlue) wordShapeCost_ += symbolGluedCost;
        addLetter(c);
        return;
    case CharacterKind::Gap:
        endWord();
        switch (identity) {
        case ' ': case '\t': break;
        case ',': case ';': case ':': case '-': before_ = Before::MidSentence; break;
        case '.': case '!': case '?': before_ = Before::SentenceEnd; break;
        default: before_ = Before::Nothing; break;
        }
        break;
    case CharacterKind::Latin:
        endWord();
        before_ = Before::MidSentence;
        if (previousLetter_) wordShapeCost_ += latinBesideLetterCost;
        previousBox_ = previousLetter_ = false;
        previousLatin_ = true;
        return;
    case CharacterKind::Box:
        endWord();
        kindCost_ += !previousBox_ ? boxStartCost : identity == previousIdentity_ ? boxRepeatCost : boxTurnCost;
        previousBox_ = true;
        previousLetter_ = previousLatin_ = false;
        before_ = Before::Nothing;
        previousIdentity_ = identity;
        ++ordinary_;
        return;
    case CharacterKind::Symbol:
        if (previousLetter_ && opensWords(identity)) wordShapeCost_ += symbolGluedCost;
        endWord();
        before_ = Before::Nothing;
        ++ordinary_;
        kindCost_ += symbolCost;
        previousSymbolGlue_ = !leadsToWords(identity);
        break;
    case CharacterKind::Text: endWord(); before_ = Before::Nothing; ++ordinary_; kindCost_ += textCost; break;
    case CharacterKind::Rare: endWord(); before_ = Before::Nothing; ++odd_; kindCost_ += rareCost; break;
    case CharacterKind::Foreign: endWord(); before_ = Before::Nothing; ++odd_; kindCost_ += foreignCost; break;
    case CharacterKind::Undefined: endWord(); before_ = Before::Nothing; ++odd_; kindCost_ += undefinedCost; break;
    case CharacterKind::Control: endWord(); before_ = Before::Nothing; ++odd_; ++controls_; kindCost_ += undefinedCost; break;
    }
    previousBox_ = previousLetter_ = previousLatin_ = false;
}

void PlausibilityScorer::addCutCharacter() noexcept { kindCost_ += rareCost; }

void PlausibilityScorer::addLetter(CharacterClass c) noexcept {
    if (previousLatin_) wordShapeCost_ += latinBesideLetterCost;
    previousBox_ = previousLatin_ = false;
    previousLetter_ = true;
    allUpper_ = (wordLength_ == 0 || allUpper_) && c.upper;
    if (wordLength_ == 0) {
        firstUpper_ = c.upper;
        wordBefore_ = before_;
    }
    if (wordLength_ > 0) {
        if (c.upper && !previousUpper_) wordShapeCost_ += lowerToUpperCost;
        if (!c.upper && previousUpper_ && wordLength_ >= 2 && upperRun_ >= 2) wordShapeCost_ += upperRunToLowerCost;
    }
    upperRun_ = c.upper ? upperRun_ + 1 : 0;
    previousUpper_ = c.upper;
    for (std::size_t l = 0; l < languageCount; ++l) {
        const LanguageStates& states = languageStates[l];
        if (wordLength_ == 0) wordCosts_[l] = abbreviationCosts_[l] = 0;
        std::uint8_t next = states.ofLetter[c.letter];
        if (next == notInAlphabet) {
            // Read as a gap in the chain, at the cost of a letter the language lacks.
            wordCosts_[l] += otherAlphabetCost;
            abbreviationCosts_[l] += otherAlphabetCost;
            if (previous_[l] == states.gap) continue;
            next = states.gap;
        } else {
            abbreviationCosts_[l] += tripleCost(letterModels[l], (std::size_t{states.gap} * states.count + states.gap) *
                                                                         states.count + next);
        }
        const std::size_t index = (std::size_t{beforePrevious_[l]} * states.count + previous_[l]) * states.count + next;
        wordCosts_[l] += tripleCost(letterModels[l], index);
        // A word starts after the gap alone, as the model counts it.
        beforePrevious_[l] = next == states.gap ? states.gap : previous_[l];
        previous_[l] = next;
    }
    ++wordLength_;
    ++letters_;
}

void PlausibilityScorer::endWord() noexcept {
    if (wordLength_ == 0) return;
    const bool abbreviation = allUpper_ && wordLength_ >= 2 && wordLength_ <= longestAbbreviation;
    if (wordBefore_ == Before::MidSentence && firstUpper_ && !(allUpper_ && (wordLength_ >= 2 || previousAllUpper_)))
        wordShapeCost_ += capitalInSentenceCost;
    previousAllUpper_ = allUpper_ && wordLength_ >= 2;
    if (wordBefore_ == Before::SentenceEnd && !firstUpper_) wordShapeCost_ += smallAfterSentenceCost;
    before_ = Before::MidSentence;
    for (std::size_t l = 0; l < languageCount; ++l) {
        const LanguageStates& states = languageStates[l];
        if (previous_[l] != states.gap && !cut_) {
            const std::size_t index =
                (std::size_t{beforePrevious_[l]} * states.count + previous_[l]) * states.count + states.gap;
            wordCosts_[l] += tripleCost(letterModels[l], index);
            beforePrevious_[l] = previous_[l] = states.gap;
        }
        letterCosts_[l] += abbreviation ? std::min(wordCosts_[l], abbreviationCosts_[l] + abbreviationCost) : wordCosts_[l];
    }
    wordLength_ = 0;
    upperRun_ = 0;
    previousUpper_ = false;
}

Plausibility plausibilityOf(std::u32string_view text) noexcept {
    PlausibilityScorer scorer;
    for (const char32_t c : text) scorer.add(classifyCharacter(c), c);
    scorer.finish();
    return {scorer.bestCost(), scorer.characters(), scorer.letters(), scorer.best(), scorer.letterCost(scorer.best())};
}

double notTextCost(std::size_t letters) noexcept {
    return 4.0 + 8.0 / std::sqrt(static_cast<double>(letters));
}

bool readsAsText(const Plausibility& p) noexcept {
    return p.letters > 0 && p.letterCost / static_cast<double>(p.letters) <= notTextCost(p.letters);
}

} // namespace qts
