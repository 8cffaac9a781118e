#include "codepages/RepairDecision.h"

#include "codepages/CodePageCharacters.h"
#include "codepages/CodePages.h"
#include "codepages/TextPlausibility.h"
#include "codepages/Utf8.h"

#include <algorithm>

namespace qts {

namespace {

// `bytes` read in `page`, into `text`; false where the page cannot read them (a byte it has
// no character for, or what is not UTF-8 but for a character cut at the end).
bool readIn(CodePage page, std::span<const std::uint8_t> bytes, std::u32string& text) {
    text.clear();
    if (page != CodePage::Utf8) {
        for (const std::uint8_t b : bytes) {
            const char32_t c = characterOf(page, b);
            if (c == noCharacter) return false;
            text.push_back(c);
        }
        return true;
    }
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Sequence s = readUtf8(bytes.data() + i, bytes.size() - i);
        if (s.status == Utf8Sequence::Status::Incomplete) break;
        if (s.status == Utf8Sequence::Status::Invalid) return false;
        text.push_back(s.character);
        i += s.length;
    }
    return true;
}

// What a lost character is written as while the restored text is scored: ASCII's SUB, the
// control character for what could not be told, which text does not hold and every source
// page reads (a byte the page had no character for would make the restored text unreadable:
// 00h is noCharacter, so chains from a single-byte page that lose a byte were never weighed).
constexpr std::uint8_t lostMark = 0x1A;
// What a candidate costs beyond its restored text, in nats: a lost character about what a
// letter costs, and a second wrong reading what makes it rarer than one.
constexpr double lostCharacterCost = 3.0;
constexpr double secondReadingCost = 3.0;
// Between candidates the letter model weighs alike (the same letters, in capitals in one and
// small in the other: CP1251 read as ISO-8859-5 and the other way round), the one in small
// letters: far more text is written so. Too little to outweigh any other difference.
constexpr double capitalTieCost = 0.01;
// Between candidates whose texts differ only where one has a letter and the other a sign
// (CP866 read as CP1252 makes the bytes MAC-CYRILLIC read as CP1251, converted by F2 and read
// as CP1252 makes of "Не" and "?∙"), the one with the letters unless the other costs this
// much less for each: a sign between letters is rarer in text than the letter model knows.
constexpr double letterOverSignCost = 3.0;
// A capital right after a small letter, inside a word ("цъДна"), which the letter model does
// not see (it weighs capitals as small letters): texts hardly ever hold one, and a chain
// through a key's letter map makes them where it takes a small letter for a capital.
constexpr double capitalInsideWordCost = 8.0;

std::size_t capitalsOf(std::u32string_view text) noexcept {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char32_t c) {
        const CharacterClass k = classifyCharacter(c);
        return k.kind == CharacterKind::Letter && k.upper;
    }));
}

bool isLetter(char32_t c) noexcept { return classifyCharacter(c).kind == CharacterKind::Letter; }

std::size_t capitalsInsideWordsOf(std::u32string_view text) noexcept {
    std::size_t count = 0;
    bool afterSmallLetter = false;
    for (const char32_t c : text) {
        const CharacterClass k = classifyCharacter(c);
        const bool letter = k.kind == CharacterKind::Letter;
        if (letter && k.upper && afterSmallLetter) ++count;
        afterSmallLetter = letter && !k.upper;
    }
    return count;
}

// Whether `b` holds the letters of `a`, only some of them small where `a` has capitals, and
// one at least inside a word or at the start, where nothing tells (the evidence mostly starts
// inside a sentence), and none beside a capital of `b`: a capital that starts a word after a
// gap (a sentence, a name) may well be the text's own, and a word in capitals stays so.
bool sameLettersBut(std::u32string_view a, std::u32string_view b) noexcept {
    if (a.size() != b.size() || a == b) return false;
    const auto capital = [&](std::size_t i) {
        return i < b.size() && isLetter(b[i]) && classifyCharacter(b[i]).upper;
    };
    bool unsure = false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        if (smallLetterOf(a[i]) != b[i]) return false;
        if ((i > 0 && capital(i - 1)) || capital(i + 1)) return false;
        unsure = unsure || i == 0 || isLetter(b[i - 1]);
    }
    return unsure;
}

// Where `b` is `a` but for letters in the places of signs `a` has: how many; else 0.
std::size_t lettersForSigns(std::u32string_view a, std::u32string_view b) noexcept {
    if (a.size() != b.size()) return 0;
    std::size_t letters = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        if (isLetter(a[i]) || !isLetter(b[i])) return 0;
        ++letters;
    }
    return letters;
}

double perCharacter(const Plausibility& p) noexcept {
    return p.characters == 0 ? 0.0 : p.cost / static_cast<double>(p.characters);
}

} // namespace

RepairDecision::RepairDecision() = default;
RepairDecision::~RepairDecision() = default;

const RepairKernel& RepairDecision::kernelAt(std::size_t index) {
    if (kernels_.empty()) kernels_.resize(repairChains().size());
    if (!kernels_[index]) kernels_[index] = std::make_unique<RepairKernel>(repairChains()[index]);
    return *kernels_[index];
}

std::optional<Plausibility> RepairDecision::standingOf(std::span<const std::uint8_t> bytes) {
    std::optional<Plausibility> standing;
    for (const CodePage page : allCodePages) {
        if (!readIn(page, bytes, text_)) continue;
        Plausibility p = plausibilityOf(text_);
        // Weighed as the candidates are: a capital inside a word costs the text as it stands
        // as much as it costs a chain's text (a chain through a key's letter map that took a
        // small letter for a capital leaves "длЯ" in text that otherwise reads well).
        p.cost += capitalInsideWordCost * static_cast<double>(capitalsInsideWordsOf(text_));
        if (!standing || perCharacter(p) < perCharacter(*standing)) standing = p;
    }
    return standing;
}

std::optional<RepairVerdict> RepairDecision::weigh(std::span<const std::uint8_t> made,
                                                   std::span<const MadeBy> candidates) {
    const auto scored = made.first(std::min(made.size(), scoredBytes));
    const std::optional<Plausibility> standing = standingOf(scored);
    if (!standing) return std::nullopt;

    // Each candidate's words choose in the language that explains each best; the chain taken,
    // in the language of its text.
    for (const auto& kernel : kernels_)
        if (kernel) kernel->setWordLanguage(std::nullopt);
    std::optional<RepairVerdict> best;
    std::size_t bestIndex = 0;
    double bestCost = 0;
    double bestRank = 0;
    double bestLost = 0;
    restored_.resize(made.size());
    for (const MadeBy& candidate : candidates) {
        const RepairKernel& kernel = kernelAt(candidate.chain);
        const RepairChain& chain = kernel.chain();
        // A lost character is left out of the score: what it was, no chain can say.
        const UndoResult part = kernel.undo(scored, restored_, false, false, SIZE_MAX, lostMark);
        std::size_t produced = part.produced;
        if (!part.fault && part.consumed < scored.size()) {
            // What a block would carry: scored too, up to a character the end cuts, so every
            // candidate is weighed on all of the text.
            produced += kernel.undo(scored.subspan(part.consumed), std::span(restored_).subspan(produced), true, false,
                                    SIZE_MAX, lostMark)
                            .produced;
        }
        if (!readIn(chain.source, std::span(restored_).first(produced), text_)) continue;
        const auto lost = static_cast<double>(std::erase(text_, char32_t{lostMark}));
        const Plausibility restored = plausibilityOf(text_);
        // -log P(text) + -log P(chain): the chain that explains the evidence best.
        const double cost =
            restored.cost + lost * lostCharacterCost + (chain.count == 2 ? secondReadingCost : 0.0) +
            capitalInsideWordCost * static_cast<double>(capitalsInsideWordsOf(text_));
        const double rank = cost + capitalTieCost * static_cast<double>(capitalsOf(text_));
        // Chains that give the same letters, in capitals in one and small in the other
        // (ISO-8859-5 read as CP1251 and CP1251 read as ISO-8859-5, then read as CP866, make
        // the same bytes of a text in small letters and of it in capitals): the one in small
        // letters, however the model weighs case; far more text is written so. It keeps the
        // other's weight against the rest.
        const bool smaller = best && sameLettersBut(bestText_, text_);
        // Letters where the best so far has signs, or signs where it has letters.
        const auto gained = static_cast<double>(best ? lettersForSigns(bestText_, text_) : 0);
        const auto given = static_cast<double>(best ? lettersForSigns(text_, bestText_) : 0);
        const double bar = bestRank + letterOverSignCost * (gained - given);
        if (!best || smaller || (!sameLettersBut(text_, bestText_) && rank < bar)) {
            best = RepairVerdict{&kernel, restored, *standing, candidate.lost};
            bestCost = smaller ? std::min(bestCost, cost) : cost;
            bestRank = smaller ? std::min(bestRank, rank) : rank;
            bestText_ = text_;
            bestIndex = candidate.chain;
            bestLost = lost;
        }
    }
    if (!best) return std::nullopt;
    // What the chain gives back must read as text of its own, not only as less of a jumble
    // than the text as it stands.
    // A chain that lost many characters gives back words with letters left out, which no bound
    // on letters can judge; its text is weighed against the text as it stands alone.
    const bool fragments =
        bestLost * fragmentShare >= static_cast<double>(best->restored.characters) + bestLost;
    if (!fragments && !readsAsText(best->restored)) return std::nullopt;
    // Where the text as it stands reads as text of one of the languages, a chain that changes
    // a few of its letters into others (the pages of Mac and Windows differ in a few Russian
    // ones) may give back a text that reads better still; one that makes signs of some of its
    // letters (clean Bulgarian in KOI8-R undone through two keys) mostly finds the rarer
    // letters of another language costly, and must do far better.
    const bool lettersLost = readsAsText(*standing) && best->restored.letters < standing->letters;
    const double gain = standing->cost - bestCost;
    if (gain < minimumGain || gain < (lettersLost ? lettersLostGainShare : gainShare) * standing->cost)
        return std::nullopt;
    kernels_[bestIndex]->setWordLanguage(best->restored.language);
    return best;
}

std::optional<CodePage> RepairDecision::pageOfLetters(std::span<const std::uint8_t> evidence, CodePage a,
                                                      CodePage b) {
    if (!isSingleByte(a) || !isSingleByte(b)) return std::nullopt;
    const auto scored = evidence.first(std::min(evidence.size(), scoredBytes));
    if (!readIn(a, scored, text_) || !readIn(b, scored, bestText_)) return std::nullopt;
    if (lettersForSigns(bestText_, text_) > 0) return a;
    if (lettersForSigns(text_, bestText_) > 0) return b;
    return std::nullopt;
}

std::optional<RepairVerdict> RepairDecision::decide(std::span<const std::uint8_t> evidence) {
    if (evidence.empty()) return std::nullopt;
    // A NUL is in no text a chain of readings makes: it is binary data, or the ASCII of
    // UTF-16, which no page's text holds.
    if (std::ranges::find(evidence, std::uint8_t{0}) != evidence.end()) return std::nullopt;

    // Per chain, how much of the evidence it can have made: all of it, or the part before the
    // first bytes no character gone through it gives.
    std::vector<MadeBy> whole;
    std::vector<MadeBy> firstParts;
    restored_.resize(evidence.size());
    for (std::size_t index = 0; index < repairChains().size(); ++index) {
        const RepairKernel& kernel = kernelAt(index);
        const UndoResult undone = kernel.undoCodewords(evidence, restored_, false, false);
        // The evidence may end inside a character: no more than its codewords may be left.
        if (!undone.fault && evidence.size() - undone.consumed <= 4 * kernel.longestCodeword())
            whole.push_back({index, evidence.size(), undone.lost});
        else if (undone.fault && undone.faultAt * firstPartShare >= evidence.size())
            firstParts.push_back({index, undone.faultAt, undone.lost});
    }
    if (auto verdict = weigh(evidence, whole)) return verdict;

    // Text pasted in from elsewhere into a damaged one: no chain makes the whole, but one
    // makes a long first part of it. Taken on that part alone, the repair stops where the
    // part ends, with its place, as it does at any later part the chain cannot have made.
    std::ranges::stable_sort(firstParts, std::greater{}, &MadeBy::bytes);
    for (auto group = firstParts.begin(); group != firstParts.end();) {
        const auto next = std::find_if(group, firstParts.end(), [&](const MadeBy& m) { return m.bytes != group->bytes; });
        if (auto verdict = weigh(evidence.first(group->bytes), std::span(group, next))) return verdict;
        group = next;
    }
    return std::nullopt;
}

} // namespace qts
