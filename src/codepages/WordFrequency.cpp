/*
 * Turns hashes of words, word pairs and word beginnings into costs or gains by searching constant
 * tables stored as text digits. A caller builds a Form, each query picks the table of its
 * language, and valueOf finds the record through a bucket index and a binary search. What a miss
 * means is left to each query: no value, a zero gain or the table's unknown cost.
 */
#include "codepages/WordFrequency.h"

#include "codepages/WordModel.h"
#include "codepages/WordPairModel.h"
#include "codepages/WordPrefixModel.h"

#include <cstddef>

namespace qts {

namespace {

static_assert(wordNeighbourGap == WordFrequency::neighbourGap, "the pairs were counted with another gap");
static_assert(wordPrefixLetters == WordFrequency::prefixLetters, "the beginnings were counted to another length");
static_assert(wordWholeLetters <= 3 && wordEndingLetters <= wordWholeLetters, "a form keeps its last three letters only");

// A record packs a hash's upper bits above its cost, so hashes that differ only in these low bits
// find the same record.
constexpr std::uint32_t costMask = (1u << wordCostBits) - 1;

constexpr std::uint32_t digitOf(char c) noexcept {
    // Digit values run on across the two skipped characters: '>' and '@' are consecutive digits,
    // and so are '[' and ']'.
    auto d = static_cast<std::uint32_t>(static_cast<unsigned char>(c)) - static_cast<std::uint32_t>(wordRecordFirstCharacter);
    if (c > '?') --d;
    if (c > '\\') --d;
    return d;
}

// The highest digit comes first, and `index` counts numbers, not characters: with width 3, index 2
// reads characters 6 to 8.
std::uint32_t numberAt(std::string_view digits, std::size_t index, std::size_t width) noexcept {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < width; ++k) value = value * wordRecordBase + digitOf(digits[index * width + k]);
    return value;
}

// The value the table holds for `hash`, in nats.
std::optional<double> valueOf(const WordForms& forms, std::uint32_t hash) noexcept {
    const std::uint32_t key = hash & ~costMask;
    // Only the records whose hash starts with the same bits: a dozen or so, side by side.
    const std::size_t bucket = key >> (32 - wordIndexBits);
    // The next bucket's start is this one's end, so `starts` needs one entry more than there are
    // buckets; equal starts mean an empty bucket.
    std::size_t low = numberAt(forms.starts, bucket, wordIndexDigits);
    std::size_t high = numberAt(forms.starts, bucket + 1, wordIndexDigits);
    // Searches the half-open range [low, high), which relies on records ascending by their hash
    // bits.
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const std::uint32_t record = numberAt(forms.records, middle, wordRecordDigits);
        if ((record & ~costMask) < key) {
            low = middle + 1;
        } else if ((record & ~costMask) > key) {
            high = middle;
        } else {
            return static_cast<double>(record & costMask) / wordCostScale;
        }
    }
    return std::nullopt;
}

// A pair's hash: the first's, then the second's four bytes, lowest first, in the same way.
std::uint32_t pairHash(std::uint32_t first, std::uint32_t second) noexcept {
    // Going on from the first form's hash makes the order count: a pair and its reverse are hashed
    // differently.
    std::uint32_t hash = first;
    for (unsigned shift = 0; shift < 32; shift += 8) hash = (hash ^ ((second >> shift) & 0xFFu)) * 0x01000193u;
    return hash;
}

} // namespace

std::optional<double> WordFrequency::cost(Language language, Form form) noexcept {
    return valueOf(*wordForms[static_cast<std::size_t>(language)], form.hash());
}

std::uint32_t WordFrequency::Form::endingHash() const noexcept {
    const bool whole = letters_ <= wordWholeLetters;
    std::uint32_t hash = (0x811C9DC5u ^ (whole ? wordWholeMark : wordEndingMark)) * 0x01000193u;
    const std::size_t count = whole ? letters_ : wordEndingLetters;
    // Letters sit at the end of `last_`, so a count of 2 reads indexes 1 and 2 and never the zeros
    // that pad a short word.
    for (std::size_t k = last_.size() - count; k < last_.size(); ++k) hash = (hash ^ last_[k]) * 0x01000193u;
    return hash;
}

double WordFrequency::pairGain(Language language, Form first, Form second) noexcept {
    return valueOf(*wordPairs[static_cast<std::size_t>(language)], pairHash(first.hash(), second.hash())).value_or(0.0);
}

double WordFrequency::endingPairGain(Language language, Form first, Form second) noexcept {
    const std::optional<double> value =
        valueOf(*wordEndingPairs[static_cast<std::size_t>(language)], pairHash(first.endingHash(), second.endingHash()));
    // Stored costs cannot be negative; subtracting the offset lets a gain fall below zero. A
    // missing pair skips it and stays neutral.
    return value ? *value - wordEndingOffset : 0.0;
}

double WordFrequency::beginningCost(Language language, Form letters) noexcept {
    const WordForms& prefixes = *wordPrefixes[static_cast<std::size_t>(language)];
    return valueOf(prefixes, letters.hash()).value_or(prefixes.unknownCost);
}

bool WordFrequency::begins(Language language, Form letters) noexcept {
    return valueOf(*wordPrefixes[static_cast<std::size_t>(language)], letters.hash()).has_value();
}

double WordFrequency::unknownCost(Language language) noexcept {
    return wordForms[static_cast<std::size_t>(language)]->unknownCost;
}

// An empty word gives a form with the starting hash, not nullopt.
std::optional<WordFrequency::Form> WordFrequency::formOf(std::u32string_view word) noexcept {
    Form form;
    for (const char32_t c : word) {
        const CharacterClass letter = classifyCharacter(c);
        if (letter.kind != CharacterKind::Letter) return std::nullopt;
        form.add(letter.letter);
    }
    return form;
}

} // namespace qts
