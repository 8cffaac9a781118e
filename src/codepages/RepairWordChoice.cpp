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
    std::size_t start = restored.size();
    while (start > 0 && inWord(restored[start - 1])) --start;
    for (std::size_t signs = 0; signs < contextBefore && start > 0 && !inWord(restored[start - 1]); ++signs) --start;
    Tail tail{start, 0};
    for (std::size_t k = start; k < restored.size(); ++k) tail.damagedBytes += codewordLengths_[restored[k]];
    return tail;
}

std::optional<RepairWordChoice::Span> RepairWordChoice::neighbourBefore(std::span<const std::uint8_t> restored,
                                                                         std::size_t from) const noexcept {
    std::size_t at = from;
    while (at > 0 && from - at <= neighbourGap && identities_[restored[at - 1]] == U' ') --at;
    if (at == from || from - at > neighbourGap || at == 0 || !inWord(restored[at - 1])) return std::nullopt;
    Span word{at, at};
    while (word.from > 0 && inWord(restored[word.from - 1])) --word.from;
    return word;
}

std::optional<RepairWordChoice::Span> RepairWordChoice::neighbourAfter(std::span<const std::uint8_t> restored,
                                                                        std::size_t to) const noexcept {
    std::size_t at = to;
    while (at < restored.size() && at - to <= neighbourGap && identities_[restored[at]] == U' ') ++at;
    if (at == to || at - to > neighbourGap || at == restored.size() || !inWord(restored[at])) return std::nullopt;
    Span word{at, at};
    while (word.to < restored.size() && inWord(restored[word.to])) ++word.to;
    return word;
}

bool RepairWordChoice::anyAmbiguous(std::span<const std::uint8_t> restored, Span word) const noexcept {
    for (std::size_t k = word.from; k < word.to; ++k)
        if (ambiguous(restored[k])) return true;
    return false;
}

std::size_t RepairWordChoice::contextStart(std::span<const std::uint8_t> restored, std::size_t from) const noexcept {
    const std::optional<Span> before = neighbourBefore(restored, from);
    if (before && !anyAmbiguous(restored, *before)) return before->from;
    std::size_t start = from;
    for (std::size_t signs = 0; signs < contextBefore && start > 0 && !inWord(restored[start - 1]); ++signs) --start;
    return start;
}

RepairWordChoice::Tail RepairWordChoice::tail(std::span<const std::uint8_t> restored) const noexcept {
    const std::size_t size = restored.size();
    std::size_t start = size;
    std::size_t signs = 0;
    while (signs < size && !inWord(restored[size - 1 - signs])) ++signs;
    if (signs == 0 && size > 0) {
        // Cut, maybe: the word itself, and the word before, whose neighbour it is.
        std::size_t from = size;
        while (from > 0 && inWord(restored[from - 1])) --from;
        start = contextStart(restored, from);
        const std::optional<Span> before = neighbourBefore(restored, from);
        if (before && anyAmbiguous(restored, *before)) start = std::min(start, contextStart(restored, before->from));
    } else if (signs < size && signs <= neighbourGap &&
               std::all_of(restored.end() - static_cast<std::ptrdiff_t>(signs), restored.end(),
                           [&](std::uint8_t byte) { return identities_[byte] == U' '; })) {
        // The word the block ends with may be the neighbour of the one to come.
        Span word{size - signs, size - signs};
        while (word.from > 0 && inWord(restored[word.from - 1])) --word.from;
        start = anyAmbiguous(restored, word) ? contextStart(restored, word.from) : word.from;
    } else {
        start = size - std::min(signs, contextBefore);
    }
    Tail result{start, 0};
    for (std::size_t k = start; k < size; ++k) result.damagedBytes += codewordLengths_[restored[k]];
    return result;
}

void RepairWordChoice::choose(std::span<std::uint8_t> restored, std::size_t upTo) const noexcept {
    const std::size_t size = restored.size();
    // The word just chosen's neighbour after, weighed as its context, is weighed once.
    std::array<Candidates, 2> weighed;
    std::size_t current = 0;
    std::size_t nextFrom = SIZE_MAX;
    std::optional<Span> previous;
    bool previousAmbiguous = false;
    std::size_t at = 0;
    while (at < upTo) {
        if (!inWord(restored[at])) {
            ++at;
            continue;
        }
        const std::size_t from = at;
        bool wordAmbiguous = false;
        for (; at < size && inWord(restored[at]); ++at) wordAmbiguous = wordAmbiguous || ambiguous(restored[at]);
        const std::size_t to = at;
        const bool previousIsContext = previous && !previousAmbiguous && neighbourBefore(restored, from) &&
                                       neighbourBefore(restored, from)->to == previous->to;
        const Span before = previous.value_or(Span{0, 0});
        previous = Span{from, to};
        previousAmbiguous = wordAmbiguous;
        if (!wordAmbiguous) continue;
        if (to - from > stretch) {
            chooseLong(restored, from, to);
            continue;
        }
        if (nextFrom == from) {
            current = 1 - current;
        } else {
            weigh(restored, from, to, weighed[current]);
        }
        nextFrom = SIZE_MAX;
        Candidates& word = weighed[current];
        std::array<double, beamWidth> totals = word.costs;
        const double lowest = *std::min_element(word.costs.begin(), word.costs.begin() + static_cast<std::ptrdiff_t>(word.count));
        std::size_t close = 0;
        for (std::size_t i = 0; i < word.count; ++i) close += word.costs[i] - lowest <= contextMargin && word.forms[i] ? 1 : 0;
        if (close > 1 || (close == 1 && word.count > 1)) {
            const std::optional<WordFrequency::Form> beforeForm =
                previousIsContext ? formOf(std::span<const std::uint8_t>(restored).subspan(before.from, before.to - before.from))
                                  : std::nullopt;
            // The forms the word after may be, its best few, with how much worse than its best.
            std::array<std::optional<WordFrequency::Form>, neighbourForms> afterForms{};
            std::array<double, neighbourForms> afterCosts{};
            std::size_t afterCount = 0;
            const std::optional<Span> after = neighbourAfter(restored, to);
            if (after && after->to - after->from <= stretch) {
                if (anyAmbiguous(restored, *after)) {
                    Candidates& next = weighed[1 - current];
                    weigh(restored, after->from, after->to, next);
                    nextFrom = after->from;
                    std::array<std::uint8_t, beamWidth> order{};
                    for (std::size_t i = 0; i < next.count; ++i) order[i] = static_cast<std::uint8_t>(i);
                    afterCount = std::min(neighbourForms, next.count);
                    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(afterCount),
                                      order.begin() + static_cast<std::ptrdiff_t>(next.count), [&](std::uint8_t a, std::uint8_t b) {
                                          return next.costs[a] < next.costs[b] || (next.costs[a] == next.costs[b] && a < b);
                                      });
                    for (std::size_t j = 0; j < afterCount; ++j) {
                        afterForms[j] = next.forms[order[j]];
                        afterCosts[j] = next.costs[order[j]] - next.costs[order[0]];
                    }
                } else {
                    afterCount = 1;
                    afterForms[0] = formOf(std::span<const std::uint8_t>(restored).subspan(after->from, after->to - after->from));
                }
            }
            for (std::size_t i = 0; i < word.count; ++i) {
                if (!word.forms[i] || word.costs[i] - lowest > contextMargin) continue;
                const Language language = language_.value_or(word.languages[i]);
                if (beforeForm) totals[i] -= pairWeight * WordFrequency::pairGain(language, *beforeForm, *word.forms[i]);
                if (afterCount == 0) continue;
                double bestAfter = 0;
                for (std::size_t j = 0; j < afterCount; ++j) {
                    const double gain = afterForms[j] ? WordFrequency::pairGain(language, *word.forms[i], *afterForms[j]) : 0;
                    const double cost = afterCosts[j] - pairWeight * gain;
                    if (j == 0 || cost < bestAfter) bestAfter = cost;
                }
                totals[i] += bestAfter;
            }
        }
        std::size_t best = 0;
        for (std::size_t i = 1; i < word.count; ++i)
            if (totals[i] < totals[best]) best = i;
        std::copy_n(word.bytes[best].begin(), word.length, restored.begin() + static_cast<std::ptrdiff_t>(from));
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

void RepairWordChoice::advance(Beam& beam, std::span<const std::uint8_t> restored, std::size_t start,
                               std::size_t end) const noexcept {
    constexpr std::size_t widest = beamWidth * maximumAlternatives;
    std::array<PlausibilityScorer, widest> grown;
    std::array<std::uint8_t, widest> grownParent{};
    std::array<std::uint8_t, widest> grownByte{};
    std::array<double, widest> grownCost{};
    std::array<std::uint8_t, widest> order{};

    // How plausible a combination is so far, its word cut where it stands.
    const auto costSoFar = [](const PlausibilityScorer& scorer) noexcept {
        PlausibilityScorer probe = scorer;
        probe.stop();
        return probe.bestCost();
    };

    for (std::size_t p = start; p < end; ++p) {
        const Alternatives& alternatives = alternatives_[restored[p]];
        const std::size_t choices = std::max<std::size_t>(alternatives.count, 1);
        std::size_t count = 0;
        for (std::size_t s = 0; s < beam.kept; ++s) {
            for (std::size_t a = 0; a < choices; ++a) {
                const std::uint8_t byte = alternatives.count > 1 ? alternatives.bytes[a] : restored[p];
                grown[count] = beam.scorers[s];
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
            beam.scorers[i] = grown[order[i]];
            beam.parents[p - start][i] = grownParent[order[i]];
            beam.bytes[p - start][i] = grownByte[order[i]];
        }
        beam.kept = count;
    }
}

void RepairWordChoice::weigh(std::span<const std::uint8_t> restored, std::size_t from, std::size_t to,
                             Candidates& out) const noexcept {
    Beam beam;
    beam.scorers[0] = scorerBefore(restored, from);
    advance(beam, restored, from, to);
    // A word nothing follows may be cut where the text ends: its letters count, not that it
    // ends there, nor that its form is unknown.
    const bool last = to == restored.size();
    out.count = beam.kept;
    out.length = to - from;
    for (std::size_t s = 0; s < beam.kept; ++s) {
        PlausibilityScorer probe = beam.scorers[s];
        for (std::size_t k = to; k < std::min(restored.size(), to + contextAfter); ++k) add(probe, restored[k]);
        if (last) {
            probe.stop();
        } else {
            probe.finish();
        }
        std::array<std::uint8_t, stretch>& word = out.bytes[s];
        for (std::size_t p = to, at = s; p-- > from;) {
            word[p - from] = beam.bytes[p - from][at];
            at = beam.parents[p - from][at];
        }
        const std::span<const std::uint8_t> letters(word.data(), to - from);
        out.costs[s] = costWithForms(probe, letters, last, out.languages[s]);
        out.forms[s] = formOf(letters);
    }
}

void RepairWordChoice::chooseLong(std::span<std::uint8_t> restored, std::size_t from, std::size_t to) const noexcept {
    Beam beam;
    beam.scorers[0] = scorerBefore(restored, from);
    for (std::size_t start = from; start < to; start += stretch) {
        const std::size_t end = std::min(to, start + stretch);
        advance(beam, restored, start, end);
        // The best combination: cut where a stretch ends, or with the text after the word.
        std::size_t best = 0;
        double bestCost = 0;
        for (std::size_t s = 0; s < beam.kept; ++s) {
            PlausibilityScorer probe = beam.scorers[s];
            if (end < to) {
                probe.stop();
            } else {
                for (std::size_t k = to; k < std::min(restored.size(), to + contextAfter); ++k) add(probe, restored[k]);
                if (to == restored.size()) {
                    probe.stop();
                } else {
                    probe.finish();
                }
            }
            const double cost = probe.bestCost();
            if (s == 0 || cost < bestCost) {
                best = s;
                bestCost = cost;
            }
        }
        beam.scorers[0] = beam.scorers[best];
        for (std::size_t p = end; p-- > start;) {
            restored[p] = beam.bytes[p - start][best];
            best = beam.parents[p - start][best];
        }
        beam.kept = 1;
    }
}

std::optional<WordFrequency::Form> RepairWordChoice::formOf(std::span<const std::uint8_t> word) const noexcept {
    WordFrequency::Form form;
    for (const std::uint8_t byte : word) {
        if (classes_[byte].kind != CharacterKind::Letter) return std::nullopt;
        form.add(classes_[byte].letter);
    }
    return form;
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
                                       bool mayBeCut, Language& language) const noexcept {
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
    language = language_ ? *language_
                         : static_cast<Language>(std::min_element(costs.begin(), costs.end()) - costs.begin());
    return costs[static_cast<std::size_t>(language)] + caseCost;
}

} // namespace qts
