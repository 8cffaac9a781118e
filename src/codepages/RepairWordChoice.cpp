#include "codepages/RepairWordChoice.h"

#include "codepages/CodePageCharacters.h"
#include "codepages/WordFrequency.h"

#include <algorithm>

namespace qts {

RepairWordChoice::RepairWordChoice(CodePage source) noexcept {
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::size_t>(b);
        const char32_t c = characterOf(source, static_cast<std::uint8_t>(b));
        classes_[byte] = classifyCharacter(c);
        identities_[byte] = c;
        inWord_[byte] = classes_[byte].kind == CharacterKind::Letter;
        codewordLengths_[byte] = 1;
    }
}

void RepairWordChoice::share(std::span<const std::uint8_t> bytes) noexcept {
    if (bytes.size() < 2) return;
    Alternatives& alternatives = alternatives_[bytes.front()];
    alternatives.count = static_cast<std::uint8_t>(std::min(bytes.size(), maximumAlternatives));
    std::copy_n(bytes.begin(), alternatives.count, alternatives.bytes.begin());
    // A byte that may stand for a letter belongs to the word around it.
    inWord_[bytes.front()] = true;
    any_ = true;
}

void RepairWordChoice::setCodewordLength(std::uint8_t byte, std::size_t length) noexcept {
    codewordLengths_[byte] = static_cast<std::uint8_t>(std::min<std::size_t>(length, 255));
}

RepairWordChoice::Tail RepairWordChoice::lastWord(std::span<const std::uint8_t> restored) const noexcept {
    Tail tail{restored.size(), 0};
    while (tail.start > 0 && inWord(restored[tail.start - 1])) {
        --tail.start;
        tail.damagedBytes += codewordLengths_[restored[tail.start]];
    }
    for (std::size_t signs = 0; signs < contextBefore && tail.start > 0 && !inWord(restored[tail.start - 1]); ++signs) {
        --tail.start;
        tail.damagedBytes += codewordLengths_[restored[tail.start]];
    }
    return tail;
}

void RepairWordChoice::choose(std::span<std::uint8_t> restored) const noexcept {
    const std::size_t size = restored.size();
    std::size_t at = 0;
    while (at < size) {
        if (!inWord(restored[at])) {
            ++at;
            continue;
        }
        const std::size_t from = at;
        bool ambiguous = false;
        for (; at < size && inWord(restored[at]); ++at) ambiguous = ambiguous || alternatives_[restored[at]].count > 1;
        if (!ambiguous) continue;
        chooseWord(restored, from, at);
    }
}

PlausibilityScorer RepairWordChoice::scorerBefore(std::span<const std::uint8_t> restored, std::size_t from) const noexcept {
    // The last sign before the word that is not a space says where it stands; spaces alone
    // follow a word. The scorer is told by a sign of the same kind.
    PlausibilityScorer scorer;
    char32_t sign = U',';
    for (std::size_t k = from, seen = 0; k > 0 && seen < contextBefore && !inWord(restored[k - 1]); --k, ++seen) {
        const char32_t c = identities_[restored[k - 1]];
        if (c == U' ' || c == U'\t') continue;
        sign = c == U'.' || c == U'!' || c == U'?' ? U'.' : c == U'\n' || c == U'\r' || c == U'"' || c == U'(' || c == U'-' ? 0 : U',';
        break;
    }
    if (from == 0) sign = 0;
    if (sign != 0) {
        add(scorer, static_cast<std::uint8_t>(sign));
        add(scorer, static_cast<std::uint8_t>(' '));
    }
    return scorer;
}

void RepairWordChoice::chooseWord(std::span<std::uint8_t> restored, std::size_t from, std::size_t to) const noexcept {
    constexpr std::size_t widest = beamWidth * maximumAlternatives;
    std::array<PlausibilityScorer, beamWidth> beam;
    std::array<PlausibilityScorer, widest> grown;
    std::array<std::uint8_t, widest> grownParent{};
    std::array<std::uint8_t, widest> grownByte{};
    std::array<double, widest> grownCost{};
    std::array<std::uint8_t, widest> order{};
    // For each position of the stretch and each combination kept there: the combination it
    // grew from, and the byte it took.
    std::array<std::array<std::uint8_t, beamWidth>, stretch> parents{};
    std::array<std::array<std::uint8_t, beamWidth>, stretch> bytes{};

    // How plausible a combination is so far, its word cut where it stands.
    const auto costSoFar = [](const PlausibilityScorer& scorer) noexcept {
        PlausibilityScorer probe = scorer;
        probe.stop();
        return probe.bestCost();
    };

    beam[0] = scorerBefore(restored, from);
    std::size_t kept = 1;
    for (std::size_t start = from; start < to; start += stretch) {
        const std::size_t end = std::min(to, start + stretch);
        for (std::size_t p = start; p < end; ++p) {
            const Alternatives& alternatives = alternatives_[restored[p]];
            const std::size_t choices = std::max<std::size_t>(alternatives.count, 1);
            std::size_t count = 0;
            for (std::size_t s = 0; s < kept; ++s) {
                for (std::size_t a = 0; a < choices; ++a) {
                    const std::uint8_t byte = alternatives.count > 1 ? alternatives.bytes[a] : restored[p];
                    grown[count] = beam[s];
                    add(grown[count], byte);
                    grownParent[count] = static_cast<std::uint8_t>(s);
                    grownByte[count] = byte;
                    ++count;
                }
            }
            for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<std::uint8_t>(i);
            if (count > beamWidth) {
                for (std::size_t i = 0; i < count; ++i) grownCost[i] = costSoFar(grown[i]);
                // Ties go to the likelier bytes, which come first: the choice is the same on
                // every run.
                std::partial_sort(order.begin(), order.begin() + beamWidth, order.begin() + count,
                                  [&](std::uint8_t a, std::uint8_t b) {
                                      return grownCost[a] < grownCost[b] || (grownCost[a] == grownCost[b] && a < b);
                                  });
                count = beamWidth;
            }
            for (std::size_t i = 0; i < count; ++i) {
                beam[i] = grown[order[i]];
                parents[p - start][i] = grownParent[order[i]];
                bytes[p - start][i] = grownByte[order[i]];
            }
            kept = count;
        }

        // The best combination: with the text after the word, or cut where a stretch ends; a
        // whole word also by the forms it makes.
        const bool whole = start == from && end == to;
        std::size_t best = 0;
        double bestCost = 0;
        for (std::size_t s = 0; s < kept; ++s) {
            PlausibilityScorer probe = beam[s];
            double cost = 0;
            if (end < to) {
                probe.stop();
                cost = probe.bestCost();
            } else {
                // A word nothing follows may be cut where the text ends: its letters count,
                // not that it ends there, nor that its form is unknown.
                const bool last = to == restored.size();
                for (std::size_t k = to; k < std::min(restored.size(), to + contextAfter); ++k) add(probe, restored[k]);
                if (last) {
                    probe.stop();
                } else {
                    probe.finish();
                }
                if (whole) {
                    std::array<std::uint8_t, stretch> word{};
                    for (std::size_t p = end, at = s; p-- > start;) {
                        word[p - start] = bytes[p - start][at];
                        at = parents[p - start][at];
                    }
                    cost = costWithForms(probe, std::span<const std::uint8_t>(word.data(), end - start), last);
                } else {
                    cost = probe.bestCost();
                }
            }
            if (s == 0 || cost < bestCost) {
                best = s;
                bestCost = cost;
            }
        }
        beam[0] = beam[best];
        for (std::size_t p = end; p-- > start;) {
            restored[p] = bytes[p - start][best];
            best = parents[p - start][best];
        }
        kept = 1;
    }
}

PlausibilityScorer RepairWordChoice::lettersAlone(std::span<const std::uint8_t> run, bool cut) const noexcept {
    PlausibilityScorer letters;
    for (const std::uint8_t byte : run) {
        const CharacterClass small{CharacterKind::Letter, classes_[byte].letter, false};
        letters.add(small, cyrillicSmallLetters[small.letter]);
    }
    if (cut) {
        letters.stop();
    } else {
        constexpr char32_t space = U' ';
        letters.add(classifyCharacter(space), space);
        letters.finish();
    }
    return letters;
}

double RepairWordChoice::costWithForms(const PlausibilityScorer& scored, std::span<const std::uint8_t> word,
                                       bool mayBeCut) const noexcept {
    // Where the language knows the form a run of letters makes, its frequency stands in for
    // the letter model's cost of those letters (in small ones, alone) by knownFormWeight;
    // else the chance of an unknown form is added to it.
    std::array<double, languageCount> costs{};
    for (std::size_t l = 0; l < languageCount; ++l) costs[l] = scored.cost(static_cast<Language>(l));
    double caseCost = 0;
    // Letters glued to a sign make no word form: only a word of letters alone may be known.
    const bool lettersOnly = std::all_of(word.begin(), word.end(), [&](std::uint8_t byte) {
        return classes_[byte].kind == CharacterKind::Letter;
    });
    std::size_t at = 0;
    while (at < word.size()) {
        if (classes_[word[at]].kind != CharacterKind::Letter) {
            ++at;
            continue;
        }
        const std::size_t runStart = at;
        WordFrequency::Form form;
        bool allCapitals = true;
        for (; at < word.size() && classes_[word[at]].kind == CharacterKind::Letter; ++at) {
            allCapitals = allCapitals && classes_[word[at]].upper;
            if (classes_[word[at]].upper) caseCost += capitalTieCost;
            form.add(classes_[word[at]].letter);
        }
        if (allCapitals && at - runStart >= 2) caseCost += allCapitalsCost;
        const bool cut = mayBeCut && at == word.size();
        // The letters alone are scored only for a form some language knows: most are not.
        std::optional<PlausibilityScorer> letters;
        for (std::size_t l = 0; l < languageCount; ++l) {
            const auto language = static_cast<Language>(l);
            if (language_ && *language_ != language) continue;
            const std::optional<double> known = lettersOnly ? WordFrequency::cost(language, form) : std::nullopt;
            if (!known) {
                if (!cut) costs[l] += WordFrequency::unknownCost(language);
                continue;
            }
            if (!letters) letters = lettersAlone(word.subspan(runStart, at - runStart), cut);
            costs[l] += knownFormWeight * (*known - letters->letterCost(language));
        }
    }
    const double best = language_ ? costs[static_cast<std::size_t>(*language_)] : *std::min_element(costs.begin(), costs.end());
    return best + caseCost;
}

} // namespace qts
