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

std::size_t capitalsOf(std::u32string_view text) noexcept {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char32_t c) {
        const CharacterClass k = classifyCharacter(c);
        return k.kind == CharacterKind::Letter && k.upper;
    }));
}

// Whether `b` holds the letters of `a`, only some of them small where `a` has capitals.
bool sameLettersBut(std::u32string_view a, std::u32string_view b) noexcept {
    if (a.size() != b.size() || a == b) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && smallLetterOf(a[i]) != b[i]) return false;
    return true;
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

std::optional<RepairVerdict> RepairDecision::decide(std::span<const std::uint8_t> evidence) {
    if (evidence.empty()) return std::nullopt;
    // A NUL is in no text a chain of readings makes: it is binary data, or the ASCII of
    // UTF-16. It would also pass for a lost character below, so such evidence scores as
    // text it is not.
    if (std::ranges::find(evidence, lostMark) != evidence.end()) return std::nullopt;
    const auto scored = evidence.first(std::min(evidence.size(), scoredBytes));

    std::optional<Plausibility> standing;
    for (const CodePage page : allCodePages) {
        if (!readIn(page, scored, text_)) continue;
        const Plausibility p = plausibilityOf(text_);
        if (!standing || perCharacter(p) < perCharacter(*standing)) standing = p;
    }
    if (!standing) return std::nullopt;

    // Each candidate's words choose in the language that explains each best; the chain taken,
    // in the language of its text.
    for (const auto& kernel : kernels_)
        if (kernel) kernel->setWordLanguage(std::nullopt);
    std::optional<RepairVerdict> best;
    std::size_t bestIndex = 0;
    double bestCost = 0;
    double bestRank = 0;
    restored_.resize(evidence.size());
    for (std::size_t index = 0; index < repairChains().size(); ++index) {
        const RepairKernel& kernel = kernelAt(index);
        const RepairChain& chain = kernel.chain();
        const UndoResult whole = kernel.undoCodewords(evidence, restored_, false, false);
        // The evidence may end inside a character: no more than its codewords may be left.
        if (whole.fault || evidence.size() - whole.consumed > 4 * kernel.longestCodeword()) continue;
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
            restored.cost + lost * lostCharacterCost + (chain.count == 2 ? secondReadingCost : 0.0);
        const double rank = cost + capitalTieCost * static_cast<double>(capitalsOf(text_));
        // Chains that give the same letters, in capitals in one and small in the other
        // (ISO-8859-5 read as CP1251 and CP1251 read as ISO-8859-5, then read as CP866, make
        // the same bytes of a text in small letters and of it in capitals): the one in small
        // letters, however the model weighs case; far more text is written so. It keeps the
        // other's weight against the rest.
        const bool smaller = best && sameLettersBut(bestText_, text_);
        if (!best || smaller || (!sameLettersBut(text_, bestText_) && rank < bestRank)) {
            best = RepairVerdict{&kernel, restored, *standing, whole.lost};
            bestCost = smaller ? std::min(bestCost, cost) : cost;
            bestRank = smaller ? std::min(bestRank, rank) : rank;
            bestText_ = text_;
            bestIndex = index;
        }
    }
    if (!best) return std::nullopt;
    const double gain = standing->cost - bestCost;
    if (gain < minimumGain || gain < gainShare * standing->cost) return std::nullopt;
    kernels_[bestIndex]->setWordLanguage(best->restored.language);
    return best;
}

} // namespace qts
