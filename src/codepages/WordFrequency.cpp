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
    std::size_t low = 0;
    std::size_t high = records.size() / wordRecordDigits;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const std::uint32_t record = recordAt(records, middle);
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
