#pragma once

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
};

// Scores any Unicode text, of any length (0 gives cost 0). Pure, thread-safe, allocates nothing.
Plausibility plausibilityOf(std::u32string_view text) noexcept;

} // namespace qts
