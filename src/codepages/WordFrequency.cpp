#include "codepages/WordFrequency.h"

#include "codepages/WordModel.h"

#include <cstddef>

namespace qts {

namespace {

constexpr std::uint32_t costMask = (1u << wordCostBits) - 1;

constexpr std::uint32_t digitOf(char c) noexcept {
    auto d = static_cast<std::uint32_t>(static_cast<unsigned char>(c)) - static_cast<std::uint32_t>(wordRecordFirstCharacter);
    if (c > '?') --d;
    if (c > '\\') --d;
    return d;
}

std::uint32_t recordAt(std::string_view records, std::size_t index) noexcept {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < wordRecordDigits; ++k) value = value * wordRecordBase + digitOf(records[index * wordRecordDigits + k]);
    return value;
}

} // namespace

std::optional<double> WordFrequency::cost(Language language, Form form) noexcept {
    const std::string_view records = wordForms[static_cast<std::size_t>(language)]->records;
    const std::uint32_t key = form.hash() & ~costMask;
    // The hashes spread evenly: where a key stands among them is told by its value, and a few
    // guesses between the two records that bound it find it (a binary search's halving when a
    // guess brings too little).
    std::size_t low = 0;
    std::size_t high = records.size() / wordRecordDigits; // records[low, high) may hold it
    std::uint64_t lowKey = 0;
    std::uint64_t highKey = std::uint64_t{1} << 32;
    while (low < high) {
        const std::uint64_t span = high - low;
        std::size_t guess = low + static_cast<std::size_t>((key - lowKey) * span / (highKey - lowKey));
        if (guess >= high) guess = high - 1;
        const std::uint32_t record = recordAt(records, guess) & ~costMask;
        if (record == key) return static_cast<double>(recordAt(records, guess) & costMask) / wordCostScale;
        if (record < key) {
            low = guess + 1;
            lowKey = record;
        } else {
            high = guess;
            highKey = record;
        }
        if (high - low > 8 && (high - low) * 4 > span * 3) {
            // The guess fell far from it: halve instead.
            const std::size_t middle = low + (high - low) / 2;
            const std::uint32_t m = recordAt(records, middle) & ~costMask;
            if (m == key) return static_cast<double>(recordAt(records, middle) & costMask) / wordCostScale;
            if (m < key) {
                low = middle + 1;
                lowKey = m;
            } else {
                high = middle;
                highKey = m;
            }
        }
    }
    return std::nullopt;
}

double WordFrequency::unknownCost(Language language) noexcept {
    return wordForms[static_cast<std::size_t>(language)]->unknownCost;
}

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
