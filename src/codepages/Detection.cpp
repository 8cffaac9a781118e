#include "codepages/Detection.h"

#include "codepages/CodePageCharacters.h"
#include "codepages/CodePageNames.h"
#include "codepages/LanguageModel.h"
#include "codepages/Utf16Detection.h"
#include "codepages/Utf8.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace qts {

namespace {

using ClassTable = std::array<CharacterClass, 256>;

// The characters a Cyrillic user's UTF-8 files hold beside Cyrillic: other languages of Latin,
// Greek or Cyrillic letters, typography and the signs of technical text. CP866 words in small
// letters that happen to be valid UTF-8 decode to none of these ("раз" is E0 A0 A7, U+0827;
// "там" U+282C): CP866 reaches them only with box drawing right before a letter, or with
// pairs that words hardly hold ("т" before a capital, "с" before box drawing, "ЁЯ").
constexpr bool isOrdinaryText(char32_t c) noexcept {
    return (c >= 0xA0 && c < 0x530)       // Latin-1, Latin Extended, IPA, accents, Greek, Cyrillic
           || (c >= 0x1E00 && c < 0x1F00) // Latin Extended Additional
           || (c >= 0x2000 && c < 0x27C0) // punctuation, currency, letterlike, number forms,
                                          // arrows, mathematics, technical, shapes, dingbats
           || (c >= 0x1F300 && c < 0x1FB00); // pictographs, emoji
}

// UTF-8 reaches every character, and a file in it may be in any language: what a Cyrillic
// text in a single-byte page hardly holds is ordinary text there.
constexpr CharacterClass classifyUtf8(char32_t c) noexcept {
    const CharacterClass cyrillic = classifyCharacter(c);
    if ((cyrillic.kind == CharacterKind::Rare || cyrillic.kind == CharacterKind::Foreign) && isOrdinaryText(c))
        return {CharacterKind::Text, 0, false};
    return cyrillic;
}

constexpr ClassTable classTable(const std::array<char32_t, 128>& high) noexcept {
    ClassTable table{};
    for (std::size_t b = 0; b < 128; ++b) table[b] = classifyCharacter(static_cast<char32_t>(b));
    for (std::size_t b = 0; b < 128; ++b) table[128 + b] = classifyCharacter(high[b]);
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

constexpr bool isUtf8(CodePage page) noexcept { return rowOf(page).form == CodePageForm::Utf8; }

// A set of the bytes 80h-FFh.
struct HighBytes {
    std::uint64_t low = 0, high = 0; // 80h-BFh, C0h-FFh
    constexpr void add(std::uint8_t byte) noexcept {
        if (byte >= 0xC0) high |= std::uint64_t{1} << (byte - 0xC0);
        else if (byte >= 0x80) low |= std::uint64_t{1} << (byte - 0x80);
    }
    constexpr bool meets(const HighBytes& other) const noexcept { return (low & other.low) != 0 || (high & other.high) != 0; }
};

// Per pair of single-byte pages, the bytes they read as different characters: a sample with
// none of them is the same text in both.
constexpr std::array<std::array<HighBytes, codePageCount>, codePageCount> differingBytes = [] {
    std::array<std::array<HighBytes, codePageCount>, codePageCount> all{};
    for (const CodePage p : allCodePages)
        for (const CodePage q : allCodePages)
            if (isSingleByte(p) && isSingleByte(q))
                for (int b = 0x80; b < 0x100; ++b)
                    if (characterOf(p, static_cast<std::uint8_t>(b)) != characterOf(q, static_cast<std::uint8_t>(b)))
                        all[static_cast<std::size_t>(p)][static_cast<std::size_t>(q)].add(static_cast<std::uint8_t>(b));
    return all;
}();

bool readAlike(CodePage p, CodePage q, const HighBytes& present) noexcept {
    return !differingBytes[static_cast<std::size_t>(p)][static_cast<std::size_t>(q)].meets(present);
}

PlausibilityScorer scoreSingleByte(std::span<const std::uint8_t> sample, const ClassTable& classes) noexcept {
    PlausibilityScorer scorer;
    for (const std::uint8_t byte : sample) scorer.add(classes[byte], byte);
    scorer.stop();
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

PlausibilityScorer scoreUtf8(std::span<const std::uint8_t> sample) noexcept {
    PlausibilityScorer scorer;
    readUtf8Sample(sample, [&](char32_t c) { scorer.add(classifyUtf8(c), c); }, [&] { scorer.addCutCharacter(); });
    scorer.stop();
    return scorer;
}

constexpr bool isLatinLetter(std::uint8_t byte) noexcept {
    return (byte | 0x20u) >= 'a' && (byte | 0x20u) <= 'z';
}

// Valid UTF-8 read in a single-byte page is Cyrillic text only when it reads as words: runs of
// letters, each in one case or capitalised, between ASCII spaces, punctuation or digits. Cyrillic
// text that is valid UTF-8 by chance reads so ("раз" is E0 A0 A7, U+0827); a chance reading of
// UTF-8 glues letters to box drawing, symbols or Latin letters, or mixes their case (U+3000 is
// "уАА" in CP866 and "Ц──" in KOI8-R).
bool readsAsWords(std::span<const std::uint8_t> sample, const ClassTable& classes) noexcept {
    std::size_t wordLength = 0;
    bool firstUpper = false;
    bool laterUpper = false;
    bool laterLower = false;
    bool afterLatin = false;
    for (const std::uint8_t byte : sample) {
        const CharacterClass c = classes[byte];
        if (c.kind == CharacterKind::Letter) {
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

// Whether a word of the reading in `classes` holds a capital right after a small letter
// ("ГубриЬа") where the reading in `other` has the same word all in letters, none of them a
// capital after a small one ("ѓубриња"). A page that reads another page's small letters as
// capitals puts them there: CP1251's ѓ љ њ ќ џ are MacCyrillic's Г К М Н Я. Text hardly holds
// such words (one letter in thirty thousand in the corpus: "кБ", "АвтоТекст"), and those it
// holds the other page rarely reads as a word.
bool capitalsInsideMisreadWords(std::span<const std::uint8_t> sample, const ClassTable& classes,
                                const ClassTable& other) noexcept {
    struct Word {
        bool afterSmall = false, mixed = false;
        void add(CharacterClass c) noexcept {
            mixed = mixed || (c.upper && afterSmall);
            afterSmall = !c.upper;
        }
    };
    Word word, otherWord;
    bool otherLetters = true;
    for (const std::uint8_t byte : sample) {
        if (classes[byte].kind != CharacterKind::Letter) {
            if (word.mixed && otherLetters && !otherWord.mixed) return true;
            word = otherWord = Word{};
            otherLetters = true;
            continue;
        }
        word.add(classes[byte]);
        otherWord.add(other[byte]);
        otherLetters = otherLetters && other[byte].kind == CharacterKind::Letter;
    }
    return word.mixed && otherLetters && !otherWord.mixed;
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
    return byte < 0x80 && classifyCharacter(byte).kind == CharacterKind::Control;
}

// Cyrillic text in a single-byte page that is valid UTF-8 by chance forms few multi-byte
// sequences (in the training part of the corpus at most 6), and its words are most of its letters.
constexpr std::size_t chanceUtf8Sequences = 6;
constexpr std::size_t latinPerChanceLetter = 4;

// Scoring stops at the first prefix (4 KiB, 32 KiB, ...) whose answer is e^30 times more
// likely than the runner-up.
constexpr std::size_t firstPrefix = 4096;
constexpr double beyondDoubt = 30.0;

Detection unknown(double confidence, std::optional<CodePage> bestGuess, std::optional<CodePage> rival,
                  std::optional<Language> language) noexcept {
    return {std::nullopt, false, confidence, bestGuess, rival, language};
}

struct Verdict {
    Detection detection;
    double margin; // how much more likely the answer is than the runner-up, as a logarithm
};

// Whether every letter of a single-byte page's reading of the sample is of the language's
// alphabet.
bool inAlphabetOf(std::span<const std::uint8_t> sample, const ClassTable& classes, Language language) noexcept {
    const std::u32string_view alphabet = letterModels[static_cast<std::size_t>(language)].alphabet;
    return std::all_of(sample.begin(), sample.end(), [&](std::uint8_t byte) {
        const CharacterClass c = classes[byte];
        return c.kind != CharacterKind::Letter || alphabet.find(cyrillicSmallLetters[c.letter]) != alphabet.npos;
    });
}

// Two readings are one text with a few letters changed when at most one letter in this many
// reads differently.
constexpr std::size_t fewLettersChanged = 4;
// A reading's language is unsure among those that explain it nearly as well as the best
// one: within twice the margin that names a page.
constexpr double unsureLanguage = 2 * namingMargin;

// How much more likely the best reading is than the runner-up's, as a logarithm; 0 when the
// two cannot be told apart.
double marginOver(std::span<const std::uint8_t> sample, CodePage best, CodePage runnerUp,
                  const std::array<PlausibilityScorer, codePageCount>& readings) noexcept {
    const PlausibilityScorer& first = readings[static_cast<std::size_t>(best)];
    const PlausibilityScorer& second = readings[static_cast<std::size_t>(runnerUp)];
    const double margin = second.bestCost() - first.bestCost();
    if (!isSingleByte(best) || !isSingleByte(runnerUp)) return margin;
    // The letter models are of unequal sharpness, learnt from corpora of unequal size
    // (Macedonian's is a tenth of Russian's and hardly holds its ѓ and љ). When the two pages
    // read the sample as the same words but for a few letters that are other letters in the
    // other page, and the best reading is written in the alphabet of the runner-up's language,
    // both are one text of that language ("а Купчо и Мегош" is "а Љупчо и Његош" read in
    // MacCyrillic): a win that comes from a sharper model of another language is no win of
    // the page, so the best reading must also win in the runner-up's language.
    const Language spoken = second.best();
    const auto& differing = differingBytes[static_cast<std::size_t>(best)][static_cast<std::size_t>(runnerUp)];
    std::size_t changed = 0;
    bool lettersForLetters = true;
    for (const std::uint8_t byte : sample) {
        HighBytes one;
        one.add(byte);
        if (!differing.meets(one)) continue;
        ++changed;
        lettersForLetters = lettersForLetters && classesOf(best)[byte].kind == CharacterKind::Letter &&
                            classesOf(runnerUp)[byte].kind == CharacterKind::Letter;
    }
    const bool oneText = lettersForLetters && changed * fewLettersChanged <= first.letters();
    const bool mayBeSpoken = first.cost(spoken) - first.bestCost() < unsureLanguage;
    const double sameLanguage = oneText && mayBeSpoken && inAlphabetOf(sample, classesOf(best), spoken)
                                    ? std::min(margin, second.cost(spoken) - first.cost(spoken))
                                    : margin;
    // Words of mixed case that the other reading writes in one case mark a misreading that
    // the letter models, pricing such a capital at a few letters, cannot outweigh on a short
    // sample: only a margin beyond doubt names it.
    if (capitalsInsideMisreadWords(sample, classesOf(best), classesOf(runnerUp)) && sameLanguage < beyondDoubt)
        return 0.0;
    return std::max(sameLanguage, 0.0);
}

Verdict judge(std::span<const std::uint8_t> sample, bool utf8) noexcept {
    constexpr double impossible = std::numeric_limits<double>::infinity();
    HighBytes present;
    for (const std::uint8_t byte : sample) present.add(byte);
    std::array<PlausibilityScorer, codePageCount> readings;
    std::array<double, codePageCount> costs{};
    costs.fill(impossible);
    std::array<CodePage, codePageCount> order{};
    std::size_t candidates = 0;
    for (const CodePage page : allCodePages) {
        const auto p = static_cast<std::size_t>(page);
        if (isSingleByte(page)) {
            // A page that reads the sample as an earlier page does is that page's answer.
            const bool alike = std::any_of(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(candidates),
                                           [&](CodePage q) { return isSingleByte(q) && readAlike(page, q, present); });
            if (alike) continue;
            readings[p] = scoreSingleByte(sample, classesOf(page));
        } else if (isUtf8(page) && utf8) {
            readings[p] = scoreUtf8(sample);
        } else {
            continue;
        }
        costs[p] = readings[p].bestCost();
        order[candidates++] = page;
    }
    auto cost = [&](CodePage page) -> double& { return costs[static_cast<std::size_t>(page)]; };
    const auto considered = std::span(order).first(candidates);
    auto rank = [&] {
        std::stable_sort(considered.begin(), considered.end(), [&](CodePage a, CodePage b) { return cost(a) < cost(b); });
    };
    rank();
    // Valid UTF-8 is a single-byte page only if that reading shows words.
    while (utf8 && isSingleByte(order[0]) && std::isfinite(cost(order[0])) &&
           !readsAsWords(sample, classesOf(order[0]))) {
        cost(order[0]) = impossible;
        rank();
    }
    const double best = cost(order[0]);
    const std::optional<CodePage> runnerUp =
        candidates > 1 && std::isfinite(cost(order[1])) ? std::optional(order[1]) : std::nullopt;
    const double margin = runnerUp ? marginOver(sample, order[0], *runnerUp, readings) : impossible;
    // The runner-up weighs in by the margin the answer holds over it, which may be less than
    // their costs tell.
    double total = 1;
    for (const CodePage page : considered.subspan(1))
        total += std::exp(page == runnerUp ? -margin : best - cost(page));
    const double confidence = 1.0 / total;
    // Even the best reading is no text of the six languages: no letters, or letters that cost
    // far more than those of text (a text in another language or script, or binary data).
    const PlausibilityScorer& reading = readings[static_cast<std::size_t>(order[0])];
    const Language language = reading.best();
    const bool inLanguage = reading.letters() > 0 &&
                            reading.letterCost(language) / static_cast<double>(reading.letters()) <=
                                notTextCost(reading.letters());
    // UTF-8 is not a matter of language: read best as UTF-8 that holds nothing odd, the sample
    // is UTF-8 in whatever language it is written.
    const bool ordinaryUtf8 =
        isUtf8(order[0]) && reading.odd() == 0 && reading.letters() + reading.ordinary() > 0;
    // Other scripts cost as much in UTF-8 as in a Cyrillic text, since Cyrillic text that is
    // valid UTF-8 by chance decodes to them ("хал" is CJK, "ыла" Hangul). Read best as UTF-8 of
    // text characters, the sample is UTF-8 when chance cannot have made it: it has more sequences
    // than chance forms, or far more Latin letters than any single-byte reading has Cyrillic ones.
    const bool otherScriptUtf8 = [&] {
        if (!isUtf8(order[0]) || inLanguage || ordinaryUtf8) return false;
        const Utf8Characters characters = utf8Characters(sample);
        std::size_t cyrillicLetters = 0;
        for (const CodePage page : considered)
            if (isSingleByte(page))
                cyrillicLetters = std::max(cyrillicLetters, readings[static_cast<std::size_t>(page)].letters());
        return characters.textOnly && (characters.multiByte > chanceUtf8Sequences ||
                                       latinLetters(sample) >= latinPerChanceLetter * cyrillicLetters);
    }();
    if (!(inLanguage || ordinaryUtf8 || otherScriptUtf8)) return {unknown(0.0, std::nullopt, std::nullopt, std::nullopt), 0.0};
    const std::optional<Language> spoken = reading.letters() > 0 ? std::optional(language) : std::nullopt;
    // Another page reads another text nearly as well: which one it is cannot be told. UTF-8
    // that chance cannot have made is UTF-8 however well a single-byte page reads it.
    if (margin < namingMargin && !otherScriptUtf8) return {unknown(confidence, order[0], runnerUp, spoken), 0.0};
    return {{order[0], false, confidence, runnerUp, std::nullopt, spoken}, margin};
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
        return unknown(0.0, std::nullopt, std::nullopt, std::nullopt);
    if (std::all_of(sample.begin(), sample.end(), [](std::uint8_t b) { return b < 0x80; }))
        return {std::nullopt, true, 1.0, std::nullopt, std::nullopt, std::nullopt};
    // Whether it is UTF-8 is a matter of the whole sample; how likely, of what is scored.
    const bool utf8 = readUtf8Sample(sample, [](char32_t) {}, [] {});
    // Only programs that write UTF-8 start a file with its byte order mark; the ASCII or the
    // few characters after it need not say so again.
    constexpr std::array<std::uint8_t, 3> byteOrderMark{0xEF, 0xBB, 0xBF};
    if (utf8 && sample.size() >= byteOrderMark.size() &&
        std::equal(byteOrderMark.begin(), byteOrderMark.end(), sample.begin()))
        return {CodePage::Utf8, false, 1.0, std::nullopt, std::nullopt, std::nullopt};
    // Most files tell their page in their first few KiB: score a longer prefix only while
    // the answer is not beyond doubt.
    for (std::size_t prefix = firstPrefix;; prefix *= 8) {
        const std::size_t length = std::min(prefix, sample.size());
        const Verdict verdict = judge(sample.first(length), utf8);
        if (length == sample.size() || verdict.margin >= beyondDoubt) return verdict.detection;
    }
}

} // namespace qts
