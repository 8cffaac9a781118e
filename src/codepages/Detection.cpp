#include "codepages/Detection.h"

#include "codepages/CodePageCharacters.h"
#include "codepages/CodePageNames.h"
#include "codepages/RussianLetterTriples.h"
#include "codepages/Utf16Detection.h"
#include "codepages/Utf8.h"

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
    Rare,      // a character of a single-byte page that Russian text hardly ever holds
    Foreign,   // a character of another script, or one that Russian text never holds
    Text,      // in UTF-8: ordinary text beside Russian (another language, typography)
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
        // UTF-8 reaches every character; the single-byte pages only a few dozen beside the
        // letters, and those are Latin-1, Cyrillic or general punctuation.
        return {c < 0x800 || (c >= 0x2000 && c < 0x2400) ? Kind::Rare : Kind::Foreign, 0, false};
    }
}

using ClassTable = std::array<CharClass, 256>;

// The characters a Russian user's UTF-8 files hold beside Russian: other languages of Latin,
// Greek or Cyrillic letters, typography and the signs of technical text. CP866 words in small
// letters that happen to be valid UTF-8 decode to none of these ("раз" is E0 A0 A7, U+0827;
// "там" U+282C): CP866 reaches them only with box drawing right before a letter, or with
// pairs that Russian words hardly hold ("т" before a capital, "с" before box drawing, "ЁЯ").
constexpr bool isOrdinaryText(char32_t c) noexcept {
    return (c >= 0xA0 && c < 0x530)       // Latin-1, Latin Extended, IPA, accents, Greek, Cyrillic
           || (c >= 0x1E00 && c < 0x1F00) // Latin Extended Additional
           || (c >= 0x2000 && c < 0x27C0) // punctuation, currency, letterlike, number forms,
                                          // arrows, mathematics, technical, shapes, dingbats
           || (c >= 0x1F300 && c < 0x1FB00); // pictographs, emoji
}

// UTF-8 reaches every character, and a file in it may be in any language: what a Russian text
// in a single-byte page hardly holds is ordinary text there.
constexpr CharClass classifyUtf8(char32_t c) noexcept {
    const CharClass russian = classify(c);
    if ((russian.kind == Kind::Rare || russian.kind == Kind::Foreign) && isOrdinaryText(c))
        return {Kind::Text, 0, false};
    return russian;
}

constexpr ClassTable classTable(const std::array<char32_t, 128>& high) noexcept {
    ClassTable table{};
    for (std::size_t b = 0; b < 128; ++b) table[b] = classify(static_cast<char32_t>(b));
    for (std::size_t b = 0; b < 128; ++b) table[128 + b] = classify(high[b]);
    return table;
}

// Per page, the classes of its bytes; for a page that is not single-byte, unused.
constexpr std::array<ClassTable, codePageCount> pageClasses = [] {
    std::array<ClassTable, codePageCount> tables{};
    for (const CodePageRow& row : codePageRows)
        if (isSingleByte(row.page)) tables[static_cast<std::size_t>(row.page)] = classTable(upperHalf(row.page));
    return tables;
}();

constexpr const ClassTable& classesOf(CodePage page) noexcept {
    return pageClasses[static_cast<std::size_t>(page)];
}

// The pages the model tells apart; the others are never an answer.
constexpr std::array<CodePage, 4> detectedPages{CodePage::Cp866, CodePage::Windows1251, CodePage::Koi8R,
                                                CodePage::Utf8};

constexpr bool isUtf8(CodePage page) noexcept { return rowOf(page).form == CodePageForm::Utf8; }

// Costs (natural logarithms) of what is not a pair of letters. They are set by hand, from
// how often such characters appear in Russian text files, not learnt.
constexpr double symbolLog = -6.9;     // about one in a thousand characters
constexpr double rareLog = -11.5;      // about one in a hundred thousand
constexpr double foreignLog = -25.0;   // one of a million characters, each hardly ever seen
constexpr double textLog = -9.2;       // about one in ten thousand
constexpr double undefinedLog = -20.7; // about one in a billion
constexpr double boxStartLog = -6.9;   // a line of a table or frame starts,
constexpr double boxRepeatLog = -0.5;  // goes on with the same character,
constexpr double boxTurnLog = -4.6;    // or with another one (a corner, a crossing)
// A capital right after a small letter inside a word ("мОСКВА" is "Москва" read in the
// wrong one of KOI8-R and Windows-1251); a small letter after two capitals ("МОСква").
constexpr double lowerToUpperLog = -6.9;
constexpr double upperRunToLowerLog = -4.6;

// Scores a text, character by character, as Russian: the log-probability of its letters as
// a chain of letters and word gaps, each letter scored after the two before it, and of everything else by its kind.
class Scorer {
public:
    // `identity` tells characters of one kind apart: the byte, or the code point.
    void add(CharClass c, char32_t identity) noexcept {
        switch (c.kind) {
        case Kind::Letter: addLetter(c); return;
        case Kind::Gap: endWord(); break;
        case Kind::Box:
            endWord();
            score_ += !previousBox_ ? boxStartLog : identity == previousIdentity_ ? boxRepeatLog : boxTurnLog;
            previousBox_ = true;
            previousIdentity_ = identity;
            ++ordinary_;
            return;
        case Kind::Symbol: endWord(); ++ordinary_; score_ += symbolLog; break;
        case Kind::Text: endWord(); ++ordinary_; score_ += textLog; break;
        case Kind::Rare: endWord(); ++odd_; score_ += rareLog; break;
        case Kind::Foreign: endWord(); ++odd_; score_ += foreignLog; break;
        case Kind::Undefined: endWord(); ++odd_; score_ += undefinedLog; break;
        case Kind::Control: endWord(); ++odd_; ++controls_; score_ += undefinedLog; break;
        }
        previousBox_ = false;
    }

    void finish() noexcept { endWord(); }

    // The sample ends inside a character: as unlikely as a rare one, which matters only
    // when the sample is short.
    void addCutCharacter() noexcept { score_ += rareLog; }

    double score() const noexcept { return score_ + letterScore_; }
    // The part of the score that comes from the letters and the gaps between words.
    double letterScore() const noexcept { return letterScore_; }
    std::size_t letters() const noexcept { return letters_; }
    std::size_t controls() const noexcept { return controls_; }
    // Characters that are neither letters nor gaps: those of ordinary text (box drawing,
    // symbols, other languages), and odd ones (rare, foreign, undefined, controls).
    std::size_t ordinary() const noexcept { return ordinary_; }
    std::size_t odd() const noexcept { return odd_; }

private:
    void addLetter(CharClass c) noexcept {
        previousBox_ = false;
        letterScore_ += cost(c.letter);
        if (wordLength_ > 0) {
            if (c.upper && !previousUpper_) score_ += lowerToUpperLog;
            if (!c.upper && previousUpper_ && wordLength_ >= 2 && upperRun_ >= 2)
                score_ += upperRunToLowerLog;
        }
        upperRun_ = c.upper ? upperRun_ + 1 : 0;
        previousUpper_ = c.upper;
        beforePrevious_ = previous_;
        previous_ = c.letter;
        ++wordLength_;
        ++letters_;
    }

    void endWord() noexcept {
        if (wordLength_ == 0) return;
        letterScore_ += cost(wordGap);
        beforePrevious_ = previous_;
        previous_ = wordGap;
        wordLength_ = 0;
        upperRun_ = 0;
        previousUpper_ = false;
    }

    double cost(std::uint8_t next) const noexcept {
        const std::size_t index = (std::size_t{beforePrevious_} * letterStates + previous_) * letterStates + next;
        return -static_cast<double>(letterTripleCost[index]) / letterCostScale;
    }

    double score_ = 0;
    double letterScore_ = 0;
    std::size_t letters_ = 0;
    std::size_t controls_ = 0;
    std::size_t ordinary_ = 0;
    std::size_t odd_ = 0;
    std::size_t wordLength_ = 0;
    std::size_t upperRun_ = 0;
    std::uint8_t beforePrevious_ = wordGap;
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

// Reads the sample as UTF-8, giving each character to `onCharacter`; false if it is not
// valid UTF-8. A sequence cut short by the end of the sample goes to `onCut`: the sample
// may be the first bytes of a longer file.
template <typename OnCharacter, typename OnCut>
bool readUtf8Sample(std::span<const std::uint8_t> sample, OnCharacter onCharacter, OnCut onCut) {
    for (std::size_t i = 0; i < sample.size();) {
        const Utf8Sequence s = readUtf8(sample.data() + i, sample.size() - i);
        if (s.status == Utf8Sequence::Status::Invalid) return false;
        if (s.status == Utf8Sequence::Status::Incomplete) {
            onCut();
            return true;
        }
        onCharacter(s.character);
        i += s.length;
    }
    return true;
}

Scorer scoreUtf8(std::span<const std::uint8_t> sample) noexcept {
    Scorer scorer;
    readUtf8Sample(sample, [&](char32_t c) { scorer.add(classifyUtf8(c), c); }, [&] { scorer.addCutCharacter(); });
    scorer.finish();
    return scorer;
}

constexpr bool isLatinLetter(std::uint8_t byte) noexcept {
    return (byte | 0x20u) >= 'a' && (byte | 0x20u) <= 'z';
}

// Valid UTF-8 read in a single-byte page is Russian text only when it reads as words: runs of
// letters, each in one case or capitalised, between ASCII spaces, punctuation or digits. Russian
// text that is valid UTF-8 by chance reads so ("раз" is E0 A0 A7, U+0827); a chance reading of
// UTF-8 glues letters to box drawing, symbols or Latin letters, or mixes their case (U+3000 is
// "уАА" in CP866 and "Ц──" in KOI8-R).
bool readsAsRussianWords(std::span<const std::uint8_t> sample, const ClassTable& classes) noexcept {
    std::size_t wordLength = 0;
    bool firstUpper = false;
    bool laterUpper = false;
    bool laterLower = false;
    bool afterLatin = false;
    for (const std::uint8_t byte : sample) {
        const CharClass c = classes[byte];
        if (c.kind == Kind::Letter) {
            if (wordLength == 0) {
                if (afterLatin) return false;
                firstUpper = c.upper;
                laterUpper = laterLower = false;
            } else {
                (c.upper ? laterUpper : laterLower) = true;
            }
            ++wordLength;
            continue;
        }
        if (byte >= 0x80 || (wordLength > 0 && isLatinLetter(byte))) return false;
        if (wordLength > 0 && laterUpper && (laterLower || !firstUpper)) return false;
        wordLength = 0;
        afterLatin = isLatinLetter(byte);
    }
    return wordLength == 0 || !laterUpper || (firstUpper && !laterLower);
}

// A character beyond ASCII that some text holds: not a control, a private-use code point or a
// noncharacter. (ASCII controls read the same in every page: the binary test weighs them.)
constexpr bool isTextCharacter(char32_t c) noexcept {
    return c >= 0xA0 && !(c >= 0xE000 && c < 0xF900) && c < 0xF0000 && !(c >= 0xFDD0 && c < 0xFDF0) &&
           (c & 0xFFFEu) != 0xFFFEu;
}

// What a valid UTF-8 sample holds beyond ASCII, read as UTF-8.
struct Utf8Characters {
    std::size_t multiByte = 0;
    bool textOnly = true;
};

Utf8Characters utf8Characters(std::span<const std::uint8_t> sample) noexcept {
    Utf8Characters characters;
    readUtf8Sample(
        sample,
        [&](char32_t c) {
            if (c < 0x80) return;
            ++characters.multiByte;
            if (!isTextCharacter(c)) characters.textOnly = false;
        },
        [] {});
    return characters;
}

std::size_t latinLetters(std::span<const std::uint8_t> sample) noexcept {
    return static_cast<std::size_t>(std::count_if(sample.begin(), sample.end(), isLatinLetter));
}

// Bytes below 80h mean the same in every page; only they can be control bytes.
bool isControl(std::uint8_t byte) noexcept {
    return byte < 0x80 && classify(byte).kind == Kind::Control;
}

// Below this share of the probability the best candidate is not named.
constexpr double confidenceNeeded = 0.5;
// The letters of Russian text cost about 2.5 each, the gaps between words included; a sample whose
// best reading costs much more is not Russian text. How much more depends on how many
// letters there are: a few letters of real text can cost a lot.
double notRussianCost(std::size_t letters) noexcept {
    return 4.0 + 8.0 / std::sqrt(static_cast<double>(letters));
}

// Russian text in a single-byte page that is valid UTF-8 by chance forms few multi-byte
// sequences (in the training part of the corpus at most 6), and its words are most of its letters.
constexpr std::size_t chanceUtf8Sequences = 6;
constexpr std::size_t latinPerChanceLetter = 4;

// Scoring stops at the first prefix (4 KiB, 32 KiB, ...) whose answer is e^30 times more
// likely than the runner-up.
constexpr std::size_t firstPrefix = 4096;
constexpr double beyondDoubt = 30.0;

} // namespace

namespace {

Detection unknown(double confidence, std::optional<CodePage> bestGuess) noexcept {
    return {std::nullopt, false, confidence, bestGuess};
}

struct Verdict {
    Detection detection;
    double margin; // how much more likely the answer is than the runner-up, as a logarithm
};

Verdict judge(std::span<const std::uint8_t> sample, bool utf8) noexcept {
    constexpr double impossible = -std::numeric_limits<double>::infinity();
    std::array<Scorer, codePageCount> readings;
    std::array<double, codePageCount> scores{};
    scores.fill(impossible);
    for (const CodePage page : detectedPages) {
        const auto p = static_cast<std::size_t>(page);
        if (isSingleByte(page)) readings[p] = scoreSingleByte(sample, classesOf(page));
        else if (isUtf8(page) && utf8) readings[p] = scoreUtf8(sample);
        scores[p] = isSingleByte(page) || (isUtf8(page) && utf8) ? readings[p].score() : impossible;
    }

    std::array<CodePage, codePageCount> order = allCodePages;
    auto score = [&](CodePage page) -> double& { return scores[static_cast<std::size_t>(page)]; };
    auto rank = [&] { std::sort(order.begin(), order.end(), [&](CodePage a, CodePage b) { return score(a) > score(b); }); };
    rank();
    // Valid UTF-8 is a single-byte page only if that reading shows Russian words.
    while (utf8 && isSingleByte(order[0]) && std::isfinite(score(order[0])) &&
           !readsAsRussianWords(sample, classesOf(order[0]))) {
        score(order[0]) = impossible;
        rank();
    }
    const double best = score(order[0]);
    double total = 0;
    for (const double s : scores) total += std::exp(s - best);
    const double confidence = 1.0 / total;
    const std::optional<CodePage> runnerUp =
        std::isfinite(score(order[1])) ? std::optional(order[1]) : std::nullopt;
    // Even the best reading is not Russian: no letters, or letters that cost far more than
    // those of Russian text (a text in another language or script, or binary data).
    const Scorer& reading = readings[static_cast<std::size_t>(order[0])];
    const bool russian = reading.letters() > 0 &&
                         -reading.letterScore() / static_cast<double>(reading.letters()) <=
                             notRussianCost(reading.letters());
    // UTF-8 is not a matter of language: read best as UTF-8 that holds nothing odd, the sample
    // is UTF-8 in whatever language it is written.
    const bool ordinaryUtf8 =
        isUtf8(order[0]) && reading.odd() == 0 && reading.letters() + reading.ordinary() > 0;
    // Other scripts cost as much in UTF-8 as in a Russian text, since Russian text that is valid
    // UTF-8 by chance decodes to them ("хал" is CJK, "ыла" Hangul). Read best as UTF-8 of text
    // characters, the sample is UTF-8 when chance cannot have made it: it has more sequences than
    // chance forms, or far more Latin letters than any single-byte reading has Russian ones.
    const bool otherScriptUtf8 = [&] {
        if (!isUtf8(order[0]) || russian || ordinaryUtf8) return false;
        const Utf8Characters characters = utf8Characters(sample);
        std::size_t russianLetters = 0;
        for (const CodePage page : detectedPages)
            if (isSingleByte(page))
                russianLetters = std::max(russianLetters, readings[static_cast<std::size_t>(page)].letters());
        return characters.textOnly && (characters.multiByte > chanceUtf8Sequences ||
                                       latinLetters(sample) >= latinPerChanceLetter * russianLetters);
    }();
    if (!(russian || ordinaryUtf8 || otherScriptUtf8)) return {unknown(0.0, std::nullopt), 0.0};
    // A reading that would do, but none has the better chance: the best is only a guess.
    if (confidence < confidenceNeeded) return {unknown(confidence, order[0]), 0.0};
    return {{order[0], false, confidence, runnerUp}, best - score(order[1])};
}

} // namespace

std::string_view detectedName(std::optional<CodePage> page) noexcept {
    return page ? codePageName(*page) : "unknown";
}

std::string_view detectedName(const Detection& detection) noexcept {
    return detection.ascii ? "ASCII" : detectedName(detection.page);
}

bool isControlByte(std::uint8_t byte) noexcept { return isControl(byte); }

bool looksBinary(bool nul, std::uint64_t controls, std::uint64_t size) noexcept {
    return nul || controls * 100 > size;
}

Detection detectEncoding(std::span<const std::uint8_t> sample) {
    if (const std::optional<Detection> utf16 = detectUtf16(sample)) return *utf16;
    if (looksBinary(std::find(sample.begin(), sample.end(), std::uint8_t{0}) != sample.end(),
                    static_cast<std::uint64_t>(std::count_if(sample.begin(), sample.end(), isControl)),
                    sample.size()))
        return unknown(0.0, std::nullopt);
    if (std::all_of(sample.begin(), sample.end(), [](std::uint8_t b) { return b < 0x80; }))
        return {std::nullopt, true, 1.0, std::nullopt};
    // Whether it is UTF-8 is a matter of the whole sample; how likely, of what is scored.
    const bool utf8 = readUtf8Sample(sample, [](char32_t) {}, [] {});
    // Only programs that write UTF-8 start a file with its byte order mark; the ASCII or the
    // few characters after it need not say so again.
    constexpr std::array<std::uint8_t, 3> byteOrderMark{0xEF, 0xBB, 0xBF};
    if (utf8 && sample.size() >= byteOrderMark.size() &&
        std::equal(byteOrderMark.begin(), byteOrderMark.end(), sample.begin()))
        return {CodePage::Utf8, false, 1.0, std::nullopt};
    // Most files tell their page in their first few KiB: score a longer prefix only while
    // the answer is not beyond doubt.
    for (std::size_t prefix = firstPrefix;; prefix *= 8) {
        const std::size_t length = std::min(prefix, sample.size());
        const Verdict verdict = judge(sample.first(length), utf8);
        if (length == sample.size() || verdict.margin >= beyondDoubt) return verdict.detection;
    }
}

} // namespace qts
