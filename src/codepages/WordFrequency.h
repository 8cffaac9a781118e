#pragma once

#include "codepages/TextPlausibility.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qts {

// How often each word form is written in each of the six languages (WordModel.h, generated
// from the training part of the corpus by bench/repair/generate-word-model.py), and how much
// likelier than chance a form is beside the one before it (WordPairModel.h), and how many
// words begin with a few letters (WordPrefixModel.h). A form is
// its letters with capitals folded to small ones, taken by a hash of their numbers in
// cyrillicSmallLetters: a form the table lacks may, rarely, be taken for one it holds. Pure,
// thread-safe, allocates nothing.
class WordFrequency {
public:
    // Builds a form's hash letter by letter.
    class Form {
    public:
        void add(std::uint8_t letter) noexcept {
            hash_ = (hash_ ^ letter) * 0x01000193u;
            last_[0] = last_[1];
            last_[1] = last_[2];
            last_[2] = letter;
            if (letters_ < last_.size() + 1) ++letters_;
        }
        std::uint32_t hash() const noexcept { return hash_; }
        // What the pairs of endings know the form by: a short word whole, a longer one by its
        // last letters.
        std::uint32_t endingHash() const noexcept;

    private:
        std::uint32_t hash_ = 0x811C9DC5u;
        std::array<std::uint8_t, 3> last_{};
        std::uint8_t letters_ = 0;
    };

    // -ln of the share of the language's words that are this form, in nats; nothing when the
    // language's table lacks it.
    static std::optional<double> cost(Language language, Form form) noexcept;
    // Words are neighbours when only spaces stand between them, this many at most.
    static constexpr unsigned neighbourGap = 2;
    // ln of how much likelier `second` is right after `first` (neighbours) than anywhere: 0 for a pair the table lacks, taken for chance.
    static double pairGain(Language language, Form first, Form second) noexcept;
    // ln of how much likelier or rarer `second` is right after `first` than anywhere, by what
    // their endings make of them (a word's ending tells its case and number, which its
    // neighbour agrees with): 0 for a pair of endings the table lacks.
    static double endingPairGain(Language language, Form first, Form second) noexcept;
    // How many letters at most the beginnings of words are counted for.
    static constexpr std::size_t prefixLetters = 6;
    // -ln of the share of the language's words that begin with `letters` (at most
    // prefixLetters of them), in nats.
    static double beginningCost(Language language, Form letters) noexcept;
    // Whether the table knows words that begin with `letters` (beginningCost is then not the
    // cost of letters none begin with).
    static bool begins(Language language, Form letters) noexcept;
    // -ln of the chance that a word of the language is a form its table lacks.
    static double unknownCost(Language language) noexcept;

    // The form of `word` (letters of the six alphabets, either case); nothing when it holds
    // anything else.
    static std::optional<Form> formOf(std::u32string_view word) noexcept;
};

} // namespace qts
