#include "codepages/Detection.h"

#include "codepages/CodePageTables.h"
#include "codepages/RussianLetterPairs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace qts {

namespace {

// What one character of a sample is to the model. Letters are the 33 of Russian, folded to
// lower case (capitals score as lower case does); everything else a Russian text holds is
// one of a few kinds with a cost of its own.
enum class Kind : std::uint8_t {
    Letter,
    Gap,       // ASCII that is not a control: space, punctuation, Latin, digits
    Box,       // box drawing, blocks, shades
    Symbol,    // what Russian texts use beside letters: « » — № ° ...
    Rare,      // a character Russian text hardly ever holds
    Undefined, // a byte the code page leaves without a character
    Control,   // a control byte no text file holds
};

struct CharClass {
    Kind kind = Kind::Rare;
    std::uint8_t letter = 0; // 0..32 in alphabet order, ё after е
    bool upper = false;
};

constexpr CharClass classify(char32_t c) noexcept {
    if (c < 0x80) {
        const bool control = (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' &&
                              c != '\v' && c != 0x1A) || c == 0x7F;
        return {control ? Kind::Control : Kind::Gap, 0, false};
    }
    if (c == noCharacter) return {Kind::Undefined, 0, false};
    auto letter = [](char32_t lower, bool upper) {
        // а..е are 0..5, ё is 6, ж..я follow it.
        const auto offset = static_cast<std::uint8_t>(lower - U'\u0430');
        return CharClass{Kind::Letter, static_cast<std::uint8_t>(offset < 6 ? offset : offset + 1),
                         upper};
    };
    if (c >= U'\u0430' && c <= U'\u044F') return letter(c, false);
    if (c >= U'\u0410' && c <= U'\u042F') return letter(c + 0x20, true);
    if (c == U'\u0451') return {Kind::Letter, 6, false};
    if (c == U'\u0401') return {Kind::Letter, 6, true};
    if (c >= U'\u2500' && c <= U'\u25A0') return {Kind::Box, 0, false};
    switch (c) {
    case U'\u00A0': case U'\u00AB': case U'\u00BB': case U'\u2013': case U'\u2014':
    case U'\u2116': case U'\u2018': case U'\u2019': case U'\u201C': case U'\u201D':
    case U'\u201E': case U'\u2026': case U'\u00B0': case U'\u00A9': case U'\u00B7':
    case U'\u2022': case U'\u00A7': case U'\u2122': case U'\u00AE': case U'\u20AC':
        return {Kind::Symbol, 0, false};
    default:
        return {Kind::Rare, 0, false};
    }
}

using ClassTable = std::array<CharClass, 256>;

constexpr ClassTable classTable(const std::array<char32_t, 128>& high) noexcept {
    ClassTable table{};
    for (std::size_t b = 0; b < 128; ++b) table[b] = classify(static_cast<char32_t>(b));
    for (std::size_t b = 0; b < 128; ++b) table[128 + b] = classify(high[b]);
    return table;
}

constexpr std::array<ClassTable, 3> singleByteClasses{
    classTable(cp866High), classTable(windows1251High), classTable(koi8rHigh)};

// Costs (natural logarithms) of what is not a pair of letters. They are set by hand, from
// how often such characters appear in Russian text files, not learnt.
constexpr double symbolLog = -6.9;     // about one in a thousand characters
constexpr double rareLog = -11.5;      // about one in a hundred thousand
constexpr double undefinedLog = -20.7; // about one in a billion
constexpr double boxStartLog = -6.9;   // a line of a table or frame starts,
constexpr double boxRepeatLog = -0.5;  // goes on with the same character,
constexpr double boxTurnLog = -4.6;    // or with another one (a corner, a crossing)
// A capital right after a small letter inside a word ("мОСКВА" is "Москва" read in the
// wrong one of KOI8-R and Windows-1251); a small letter after two capitals ("МОСква").
constexpr double lowerToUpperLog = -6.9;
constexpr double upperRunToLowerLog = -4.6;

// Scores a text, character by character, as Russian: the log-probability of its letters as
// a chain of letter pairs with word gaps, and of everything else by its kind.
class Scorer {
public:
    // `identity` tells characters of one kind apart: the byte, or the code point.
    void add(CharClass c, char32_t identity) noexcept {
        switch (c.kind) {
        case Kind::Letter: addLetter(c); return;
        case Kind::Gap: endWord(); return;
        case Kind::Box:
            endWord();
            score_ += !previousBox_ ? boxStartLog : identity == previousIdentity_ ? boxRepeatLog : boxTurnLog;
            previousBox_ = true;
            previousIdentity_ = identity;
            return;
        case Kind::Symbol: endWord(); score_ += symbolLog; break;
        case Kind::Rare: endWord(); score_ += rareLog; break;
        case Kind::Undefined: endWord(); score_ += undefinedLog; break;
        case Kind::Control: endWord(); ++controls_; score_ += undefinedLog; break;
        }
        previousBox_ = false;
    }

    void finish() noexcept { endWord(); }

    double score() const noexcept { return score_; }
    std::size_t letters() const noexcept { return letters_; }
    std::size_t controls() const noexcept { return controls_; }

private:
    void addLetter(CharClass c) noexcept {
        previousBox_ = false;
        score_ += letterPairLog[previous_][c.letter];
        if (wordLength_ > 0) {
            if (c.upper && !previousUpper_) score_ += lowerToUpperLog;
            if (!c.upper && previousUpper_ && wordLength_ >= 2 && upperRun_ >= 2)
                score_ += upperRunToLowerLog;
        }
        upperRun_ = c.upper ? upperRun_ + 1 : 0;
        previousUpper_ = c.upper;
        previous_ = c.letter;
        ++wordLength_;
        ++letters_;
    }

    void endWord() noexcept {
        if (wordLength_ == 0) return;
        score_ += letterPairLog[previous_][wordGap];
        previous_ = wordGap;
        wordLength_ = 0;
        upperRun_ = 0;
        previousUpper_ = false;
    }

    double score_ = 0;
    std::size_t letters_ = 0;
    std::size_t controls_ = 0;
    std::size_t wordLength_ = 0;
    std::size_t upperRun_ = 0;
    std::uint8_t previous_ = wordGap;
    bool previousUpper_ = false;
    bool previousBox_ = false;
    char32_t previousIdentity_ = 0;
};

Scorer scoreSingleByte(std::span<const std::uint8_t> sample, const ClassTable& classes) noexcept {
    Scorer scorer;
    for (const std::uint8_t byte : sample) scorer.add(classes[byte], byte);
    scorer.finish();
    return scorer;
}

// Scores the sample read as UTF-8; nothing if it is not valid UTF-8. A sequence cut short by
// the end of the sample is accepted: the sample may be the first bytes of a longer file.
std::optional<Scorer> scoreUtf8(std::span<const std::uint8_t> sample) noexcept {
    Scorer scorer;
    std::size_t i = 0;
    const std::size_t n = sample.size();
    while (i < n) {
        const std::uint8_t lead = sample[i];
        if (lead < 0x80) {
            scorer.add(classify(lead), lead);
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t c = 0;
        char32_t minimum = 0;
        if (lead >= 0xC2 && lead <= 0xDF) { length = 2; c = lead & 0x1Fu; minimum = 0x80; }
        else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; c = lead & 0x0Fu; minimum = 0x800; }
        else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; c = lead & 0x07u; minimum = 0x10000; }
        else return std::nullopt;
        std::size_t k = 1;
        for (; k < length && i + k < n; ++k) {
            const std::uint8_t next = sample[i + k];
            if ((next & 0xC0u) != 0x80) return std::nullopt;
            c = (c << 6) | (next & 0x3Fu);
        }
        if (k < length) break; // cut by the end of the sample
        if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
        scorer.add(classify(c), c);
        i += length;
    }
    scorer.finish();
    return scorer;
}

constexpr std::array<DetectedEncoding, 4> candidates{
    DetectedEncoding::Cp866, DetectedEncoding::Windows1251, DetectedEncoding::Koi8R,
    DetectedEncoding::Utf8};

// Below this share of the probability the best candidate is not named.
constexpr double confidenceNeeded = 0.5;

} // namespace

std::string_view detectedName(DetectedEncoding encoding) noexcept {
    switch (encoding) {
    case DetectedEncoding::Cp866: return "CP866";
    case DetectedEncoding::Windows1251: return "CP1251";
    case DetectedEncoding::Koi8R: return "KOI8-R";
    case DetectedEncoding::Utf8: return "UTF-8";
    case DetectedEncoding::Ascii: return "ASCII";
    case DetectedEncoding::Unknown: break;
    }
    return "unknown";
}

std::optional<CodePage> codePageOf(DetectedEncoding encoding) noexcept {
    switch (encoding) {
    case DetectedEncoding::Cp866: return CodePage::Cp866;
    case DetectedEncoding::Windows1251: return CodePage::Windows1251;
    case DetectedEncoding::Koi8R: return CodePage::Koi8R;
    case DetectedEncoding::Utf8: return CodePage::Utf8;
    case DetectedEncoding::Ascii:
    case DetectedEncoding::Unknown: break;
    }
    return std::nullopt;
}

Detection detectEncoding(std::span<const std::uint8_t> sample) {
    const Scorer ascii = scoreSingleByte(sample, singleByteClasses[0]);
    // Binary data: a NUL, or more control bytes than a text file holds.
    const bool binary = std::find(sample.begin(), sample.end(), std::uint8_t{0}) != sample.end() ||
                        ascii.controls() * 100 > sample.size();
    if (binary) return {DetectedEncoding::Unknown, 1.0, DetectedEncoding::Unknown};
    if (std::all_of(sample.begin(), sample.end(), [](std::uint8_t b) { return b < 0x80; }))
        return {DetectedEncoding::Ascii, 1.0, DetectedEncoding::Unknown};

    std::array<double, 4> scores{};
    scores.fill(-std::numeric_limits<double>::infinity());
    for (std::size_t p = 0; p < 3; ++p) scores[p] = scoreSingleByte(sample, singleByteClasses[p]).score();
    if (const auto utf8 = scoreUtf8(sample)) scores[3] = utf8->score();

    std::array<std::size_t, 4> order{0, 1, 2, 3};
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
    const double best = scores[order[0]];
    double total = 0;
    for (const double s : scores) total += std::exp(s - best);
    const double confidence = 1.0 / total;
    const DetectedEncoding runnerUp = std::isfinite(scores[order[1]]) ? candidates[order[1]]
                                                                     : DetectedEncoding::Unknown;
    if (confidence < confidenceNeeded)
        return {DetectedEncoding::Unknown, 1.0 - confidence, candidates[order[0]]};
    return {candidates[order[0]], confidence, runnerUp};
}

} // namespace qts
