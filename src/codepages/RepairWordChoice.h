#pragma once

#include "codepages/CodePages.h"
#include "codepages/TextPlausibility.h"
#include "codepages/WordFrequency.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace qts {

// Where a chain sends two bytes of its single-byte source page to one codeword (a key's letter
// map met a text in another page: CP866 read as CP1251 and converted by F2 turns both р and а
// into A0h), undoing byte by byte can give back only one of them. This puts the choice back
// per word, the letters between gaps: the combinations of the bytes each codeword may stand
// for are weighed by the letter model in the word's context, those kept then by the word forms
// they make (WordFrequency) and by how well they go with their neighbours (the word before,
// where nothing in it had to be chosen, and the forms the word after may be), and the most
// plausible one is written. The work per word is
// bounded: a beam of a few combinations goes over the word's positions, and a word longer than
// a stretch is chosen stretch by stretch. Allocates nothing; immutable once built but for the
// language, which is set before a text is chosen, never while.
class RepairWordChoice {
public:
    // The bytes one codeword of the chain may stand for, the likeliest first.
    static constexpr std::size_t maximumAlternatives = 6;
    struct Alternatives {
        std::uint8_t count = 0;
        std::array<std::uint8_t, maximumAlternatives> bytes{};
    };

    explicit RepairWordChoice(CodePage source) noexcept;

    // `bytes` (the likeliest first) share one codeword: where undoing wrote the first, any may
    // stand. `codewordLength`: how many damaged bytes the first of them was read from.
    // `written` false: the others are only weighed, and the first stays, as for the letters a
    // chain lost behind the mark it writes for them ("?"): they weigh the words around it as
    // the letters would, but what was lost is not made up.
    void share(std::span<const std::uint8_t> bytes, bool written = true) noexcept;
    void setCodewordLength(std::uint8_t byte, std::size_t length) noexcept;
    bool empty() const noexcept { return !any_; }
    // The language the words are in, when known: their forms are weighed in it alone (else in
    // the one that explains each word best, where a frequent word of one language may win over
    // a frequent one of another).
    void setLanguage(std::optional<Language> language) noexcept { language_ = language; }

    // Rewrites the ambiguous bytes of the words of `restored` (the source page) that start
    // before `upTo`, word by word; what follows is their context alone.
    void choose(std::span<std::uint8_t> restored, std::size_t upTo) const noexcept;
    void choose(std::span<std::uint8_t> restored) const noexcept { choose(restored, restored.size()); }

    // Where the choice of a word (or of the word to come) may depend on what a block ending
    // with `restored` does not hold yet, the part from there on (which the next block then
    // chooses as one piece would): where it starts in `restored`, and how many damaged bytes it
    // was read from. That is the word the end of a block may have cut and the one before it
    // (whose neighbour it is), with what they are weighed with before them; or the word
    // whose neighbour is yet to come; or the signs before the word to come.
    struct Tail {
        std::size_t start;
        std::size_t damagedBytes;
    };
    Tail tail(std::span<const std::uint8_t> restored) const noexcept;
    // Less of it, for when the whole tail is longer than a block can carry: the last word
    // with its signs before, or the signs the block ends in.
    Tail lastWord(std::span<const std::uint8_t> restored) const noexcept;

    // Wider beams change almost no choice and cost in proportion.
    static constexpr std::size_t beamWidth = 8;
    // A word longer than this is chosen in stretches of this many letters.
    static constexpr std::size_t stretch = 48;
    // How much of the text after a word is weighed with it: the sign that ends it.
    static constexpr std::size_t contextAfter = 1;
    // How much before it: the signs between it and the word before, up to this many, which
    // tell whether a sentence goes on (a capital is rare there) or starts (" -- " after a line
    // end is five). A block carries
    // them with the word it ends in (or alone, when it ends in them), so a word is chosen in
    // the next block as it would be in one piece.
    static constexpr std::size_t contextBefore = 6;
    // A word of two letters or more all in capitals, beside the same word with a capital at
    // its start or none: the letter model takes short ones for abbreviations, but in running
    // text they are far rarer (in the tuning part, a word of two to six letters is in small
    // letters e^3.2 to e^5.2 times as often as in capitals).
    static constexpr double allCapitalsCost = 4.0;
    // How far a known form's frequency stands in for its letters' cost: wholly, a rare known
    // form beats every word the table lacks, which in new text are many; half of each
    // weighed best on the tuning part, with a table made from half of it.
    static constexpr double knownFormWeight = 0.5;
    // Between words the models weigh alike (the same form, a capital or a small letter at the
    // start of a text), the one in small letters: far more text is written so.
    static constexpr double capitalTieCost = 0.01;
    // A letter alone before a full stop and then (after a space at most) a letter that may be
    // a capital is an initial ("А.С. Пушкин", "Л.Н.Толстой", "В. Блоньская"): in the tuning
    // part a capital 4139 times, a small letter 12 ("г. Москва"). A capital there is weighed
    // as the first letter of a name, not as a word form; a small letter costs ln(4139 / 12)
    // more. Before a small letter ("т.е.", "и т.д.") nothing changes.
    static constexpr double smallInitialCost = 5.8;
    // Where the beam must drop combinations, one whose first few letters begin no word the
    // language knows (WordFrequency::begins) is taken for this much less plausible, to its
    // end: the letter model alone lets go of long words' right forms ("соотредствующего" kept,
    // "соответствующего" dropped).
    static constexpr double strangeBeginningCost = 4.0;
    // Words are neighbours when only spaces stand between them, this many at most.
    static constexpr std::size_t neighbourGap = WordFrequency::neighbourGap;
    // How far a pair of neighbours' gain (WordFrequency::pairGain) counts against the costs
    // of their forms.
    static constexpr double pairWeight = 1.0;
    // How far the pair of their endings counts, where the pair of forms is not known.
    static constexpr double endingWeight = 0.5;
    // Neighbours that all choose are chosen together, a segment at a time: the pairs they
    // may make weighed with the forms (a path through each word's best few). A segment holds
    // at most this many words and bytes from its first word's start to its last word's end;
    // a longer run of neighbours is cut into segments from its first word on.
    static constexpr std::size_t segmentWords = 6;
    static constexpr std::size_t segmentBytes = 32;
    // The word before a segment is weighed with it when nothing in it is to choose and it
    // starts at most this many bytes before the segment's end: so a block carries all a
    // segment depends on.
    static constexpr std::size_t contextSpan = 56;
    // A word's combinations on the path: its best few, this close to its best.
    static constexpr std::size_t neighbourForms = 4;
    static constexpr double contextMargin = 6.0;

private:
    // A word: where it starts and ends in the text.
    struct Span {
        std::size_t from;
        std::size_t to;
    };
    // The combinations a beam goes on with over a stretch of a word, and how each was made.
    struct Beam {
        std::array<PlausibilityScorer, beamWidth> scorers;
        // The first letters of each (up to prefixLetters, while they are letters alone): their
        // form, and how many (more than prefixLetters once there are more, or anything else).
        std::array<WordFrequency::Form, beamWidth> forms{};
        std::array<std::uint8_t, beamWidth> letters{};
        // Whether its first letters begin no word the language knows.
        std::array<bool, beamWidth> strange{};
        std::size_t kept = 1;
        // For each position of the stretch and each combination kept there: the combination
        // it grew from, and the byte it took.
        std::array<std::array<std::uint8_t, beamWidth>, stretch> parents{};
        std::array<std::array<std::uint8_t, beamWidth>, stretch> bytes{};
    };
    // What a whole word may be: the combinations the beam kept, in its order, with their cost
    // as words, the language of that cost, and the form (when made of letters alone).
    struct Candidates {
        std::size_t count = 0;
        std::size_t length = 0;
        std::array<double, beamWidth> costs{};
        std::array<Language, beamWidth> languages{};
        std::array<std::optional<WordFrequency::Form>, beamWidth> forms{};
        std::array<std::array<std::uint8_t, stretch>, beamWidth> bytes{};
    };

    bool inWord(std::uint8_t byte) const noexcept { return inWord_[byte]; }
    bool ambiguous(std::uint8_t byte) const noexcept { return alternatives_[byte].count > 1; }
    void add(PlausibilityScorer& scorer, std::uint8_t byte) const noexcept {
        scorer.add(classes_[byte], identities_[byte]);
    }
    // The cost of a whole word `scored` holds (with the sign after it), its runs of letters
    // weighed as the word forms they make, in the language that explains it best. A word
    // that `mayBeCut` (the text ends in it) is a form only where it is a known one.
    double costWithForms(const PlausibilityScorer& scored, std::span<const std::uint8_t> word, bool mayBeCut,
                         bool initial, Language& language) const noexcept;
    // Whether the word restored[from, to) may be an initial: one letter that may be a capital,
    // a full stop, a space at most, and a letter that may be a capital.
    bool inInitialPlace(std::span<const std::uint8_t> restored, std::size_t from, std::size_t to) const noexcept;
    bool mayBeCapital(std::uint8_t byte) const noexcept;
    // The letter alone before the last `signs` of `restored`, where they are a full stop and a
    // space at most: a word whose choice the letter to come may change.
    std::optional<Span> initialBefore(std::span<const std::uint8_t> restored, std::size_t signs) const noexcept;
    // The form of a word made of letters alone.
    std::optional<WordFrequency::Form> formOf(std::span<const std::uint8_t> word) const noexcept;
    // The start of a scorer for the word at restored[from]: where its sentence stands.
    PlausibilityScorer scorerBefore(std::span<const std::uint8_t> restored, std::size_t from) const noexcept;
    // A run of letters in small ones alone, as a word (or cut where it stops).
    PlausibilityScorer lettersAlone(std::span<const std::uint8_t> run, bool cut) const noexcept;
    // Takes the beam over restored[start, end), at most a stretch.
    void advance(Beam& beam, std::span<const std::uint8_t> restored, std::size_t start, std::size_t end) const noexcept;
    // What the word restored[from, to) may be, at most a stretch long.
    void weigh(std::span<const std::uint8_t> restored, std::size_t from, std::size_t to, Candidates& out) const noexcept;
    // Chooses a word longer than a stretch, stretch by stretch, alone; writes the choice.
    void chooseLong(std::span<std::uint8_t> restored, std::size_t from, std::size_t to) const noexcept;
    // Whether a word is one of a segment: something in it to choose, and not too long.
    bool chained(std::span<const std::uint8_t> restored, Span word) const noexcept;
    // The first word of the segment that holds `word` (a chained one).
    Span segmentStartOf(std::span<const std::uint8_t> restored, Span word) const noexcept;
    // Where the choice of the segment that starts with `start` and ends at `end` (so far)
    // starts to depend on the text: the word before it, where that is its context, or the
    // signs before it.
    std::size_t contextStart(std::span<const std::uint8_t> restored, Span start, std::size_t end) const noexcept;
    // Chooses the words of a segment together, with the forms of the words before and after
    // it where those are its context; writes the choice.
    void chooseSegment(std::span<std::uint8_t> restored, std::span<const Span> words,
                       std::optional<WordFrequency::Form> left, std::optional<WordFrequency::Form> right) const noexcept;
    // The neighbour before restored[from], or after restored[to]: where it starts and ends;
    // nothing where the gap is other than a neighbour's.
    std::optional<Span> neighbourBefore(std::span<const std::uint8_t> restored, std::size_t from) const noexcept;
    std::optional<Span> neighbourAfter(std::span<const std::uint8_t> restored, std::size_t to) const noexcept;
    bool anyAmbiguous(std::span<const std::uint8_t> restored, Span word) const noexcept;

    std::array<CharacterClass, 256> classes_{};
    std::array<char32_t, 256> identities_{};
    std::array<bool, 256> inWord_{};
    // Bytes whose alternatives are only weighed, never written (share, not written).
    std::array<bool, 256> weighedOnly_{};
    std::array<Alternatives, 256> alternatives_{};
    std::array<std::uint8_t, 256> codewordLengths_{};
    bool any_ = false;
    std::optional<Language> language_;
};

} // namespace qts
