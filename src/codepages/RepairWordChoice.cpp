#include "codepages/RepairWordChoice.h"

#include "codepages/CodePageCharacters.h"
#include "codepages/WordFrequency.h"

#include <algorithm>
#include <utility>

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

void RepairWordChoice::share(std::span<const std::uint8_t> bytes, bool written) noexcept {
    if (bytes.size() < 2) return;
    Alternatives& alternatives = alternatives_[bytes.front()];
    alternatives.count = static_cast<std::uint8_t>(std::min(bytes.size(), maximumAlternatives));
    std::copy_n(bytes.begin(), alternatives.count, alternatives.bytes.begin());
    // A byte that may stand for a letter belongs to the word around it.
    inWord_[bytes.front()] = true;
    weighedOnly_[bytes.front()] = !written;
    any_ = true;
}

void RepairWordChoice::setCodewordLength(std::uint8_t byte, std::size_t length) noexcept {
    codewordLengths_[byte] = static_cast<std::uint8_t>(std::min<std::size_t>(length, 255));
}

std::optional<RepairWordChoice::Span> RepairWordChoice::initialBefore(std::span<const std::uint8_t> restored,
                                                                       std::size_t signs) const noexcept {
    const std::size_t size = restored.size();
    if (signs == 0 || signs > 2 || signs >= size || identities_[restored[size - signs]] != U'.' ||
        (signs == 2 && identities_[restored[size - 1]] != U' '))
        return std::nullopt;
    const std::size_t to = size - signs;
    if (!inWord(restored[to - 1]) || (to >= 2 && inWord(restored[to - 2]))) return std::nullopt;
    return Span{to - 1, to};
}

RepairWordChoice::Tail RepairWordChoice::lastWord(std::span<const std::uint8_t> restored) const noexcept {
    std::size_t start = restored.size();
    while (start > 0 && inWord(restored[start - 1])) --start;
    // The letter alone the block may end in an initial of, with its full stop.
    std::size_t signs = 0;
    while (signs < restored.size() && !inWord(restored[restored.size() - 1 - signs])) ++signs;
    if (const std::optional<Span> initial = initialBefore(restored, signs)) start = initial->from;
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

bool RepairWordChoice::chained(std::span<const std::uint8_t> restored, Span word) const noexcept {
    return word.to - word.from <= stretch && anyAmbiguous(restored, word);
}

RepairWordChoice::Span RepairWordChoice::segmentStartOf(std::span<const std::uint8_t> restored, Span word) const noexcept {
    Span first = word;
    for (std::optional<Span> before = neighbourBefore(restored, first.from); before && chained(restored, *before);
         before = neighbourBefore(restored, first.from))
        first = *before;
    // Segments are cut from the first word on, as choose() cuts them.
    Span start = first;
    std::size_t words = 1;
    for (Span at = first; at.from < word.from;) {
        at = *neighbourAfter(restored, at.to);
        if (at.to - start.from <= segmentBytes && words < segmentWords) {
            ++words;
        } else {
            start = at;
            words = 1;
        }
    }
    return start;
}

std::size_t RepairWordChoice::contextStart(std::span<const std::uint8_t> restored, Span start, std::size_t end) const noexcept {
    const std::optional<Span> before = neighbourBefore(restored, start.from);
    if (before && !anyAmbiguous(restored, *before) && end - before->from <= contextSpan) return before->from;
    std::size_t at = start.from;
    for (std::size_t signs = 0; signs < contextBefore && at > 0 && !inWord(restored[at - 1]); ++signs) --at;
    return at;
}

RepairWordChoice::Tail RepairWordChoice::tail(std::span<const std::uint8_t> restored) const noexcept {
    const std::size_t size = restored.size();
    std::size_t signs = 0;
    while (signs < size && !inWord(restored[size - 1 - signs])) ++signs;
    std::size_t start = size - std::min(signs, contextBefore);
    if (signs == 0 && size > 0) {
        // Cut, maybe: it may yet join the segment of the word before, or have it for context.
        Span cut{size, size};
        while (cut.from > 0 && inWord(restored[cut.from - 1])) --cut.from;
        const std::optional<Span> before = neighbourBefore(restored, cut.from);
        // (A segment ends where its last word does, no sooner: its context is weighed as
        // one piece weighs it.)
        start = before && chained(restored, *before) ? contextStart(restored, segmentStartOf(restored, *before), before->to)
                                                     : contextStart(restored, cut, size);
    } else if (const std::optional<Span> initial = initialBefore(restored, signs);
               initial && ambiguous(restored[initial->from])) {
        // A letter alone before a full stop may be an initial: the letter to come tells.
        start = contextStart(restored, segmentStartOf(restored, *initial), initial->to);
    } else if (signs < size && signs <= neighbourGap &&
               std::all_of(restored.end() - static_cast<std::ptrdiff_t>(signs), restored.end(),
                           [&](std::uint8_t byte) { return identities_[byte] == U' '; })) {
        // The word the block ends with may be the neighbour of the one to come.
        Span word{size - signs, size - signs};
        while (word.from > 0 && inWord(restored[word.from - 1])) --word.from;
        if (chained(restored, word)) {
            start = contextStart(restored, segmentStartOf(restored, word), word.to);
        } else if (!anyAmbiguous(restored, word) && word.to - word.from <= contextSpan) {
            start = word.from;
        }
    }
    Tail result{start, 0};
    for (std::size_t k = start; k < size; ++k) result.damagedBytes += codewordLengths_[restored[k]];
    return result;
}

void RepairWordChoice::choose(std::span<std::uint8_t> restored, std::size_t upTo) const noexcept {
    const std::size_t size = restored.size();
    // The word before the segment being chosen, and whether anything in it was to choose (its
    // bytes may no longer tell).
    std::optional<Span> previous;
    bool previousAmbiguous = false;
    std::size_t at = 0;
    while (at < upTo) {
        if (!inWord(restored[at])) {
            ++at;
            continue;
        }
        Span first{at, at};
        bool wordAmbiguous = false;
        for (; at < size && inWord(restored[at]); ++at) wordAmbiguous = wordAmbiguous || ambiguous(restored[at]);
        first.to = at;
        const std::optional<Span> before = previous;
        const bool beforeAmbiguous = previousAmbiguous;
        previous = first;
        previousAmbiguous = wordAmbiguous;
        if (!wordAmbiguous) continue;
        if (first.to - first.from > stretch) {
            chooseLong(restored, first.from, first.to);
            continue;
        }
        // The segment: this word and the ambiguous neighbours after it, as far as it holds.
        std::array<Span, segmentWords> words{};
        words[0] = first;
        std::size_t count = 1;
        std::optional<Span> after = neighbourAfter(restored, first.to);
        while (after && count < segmentWords && after->to - first.from <= segmentBytes && chained(restored, *after)) {
            words[count++] = *after;
            after = neighbourAfter(restored, after->to);
        }
        const Span last = words[count - 1];
        const std::optional<Span> neighbour = neighbourBefore(restored, first.from);
        const bool leftKnown = before && !beforeAmbiguous && neighbour && neighbour->from == before->from &&
                               last.to - before->from <= contextSpan;
        const std::optional<WordFrequency::Form> leftForm =
            leftKnown ? formOf(std::span<const std::uint8_t>(restored).subspan(before->from, before->to - before->from)) : std::nullopt;
        const std::optional<WordFrequency::Form> rightForm =
            after && !anyAmbiguous(restored, *after) ? formOf(std::span<const std::uint8_t>(restored).subspan(after->from, after->to - after->from))
                                                     : std::nullopt;
        chooseSegment(restored, std::span<const Span>(words.data(), count), leftForm, rightForm);
        previous = last;
        previousAmbiguous = true;
        at = last.to;
    }
}

void RepairWordChoice::chooseSegment(std::span<std::uint8_t> restored, std::span<const Span> words,
                                     std::optional<WordFrequency::Form> left,
                                     std::optional<WordFrequency::Form> right) const noexcept {
    std::array<Candidates, segmentWords> weighed;
    for (std::size_t w = 0; w < words.size(); ++w) weighed[w] = {};
    for (std::size_t w = 0; w < words.size(); ++w) weigh(restored, words[w].from, words[w].to, weighed[w]);
    // Each word's few best combinations, and the path through them the pairs make cheapest.
    std::array<std::array<std::uint8_t, neighbourForms>, segmentWords> states{};
    std::array<std::size_t, segmentWords> stateCount{};
    std::array<std::array<double, neighbourForms>, segmentWords> path{};
    std::array<std::array<std::uint8_t, neighbourForms>, segmentWords> from{};
    const auto gain = [&](Language language, const std::optional<WordFrequency::Form>& a,
                          const std::optional<WordFrequency::Form>& b) noexcept {
        if (!a || !b) return 0.0;
        // Where the pair of forms is not known, what their endings make of it.
        const double forms = WordFrequency::pairGain(language, *a, *b);
        return pairWeight * (forms != 0.0 ? forms : endingWeight * WordFrequency::endingPairGain(language, *a, *b));
    };
    for (std::size_t w = 0; w < words.size(); ++w) {
        const Candidates& c = weighed[w];
        std::array<std::uint8_t, beamWidth> order{};
        for (std::size_t i = 0; i < c.count; ++i) order[i] = static_cast<std::uint8_t>(i);
        // Ties go to the beam's order, as everywhere.
        std::stable_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(c.count),
                         [&](std::uint8_t a, std::uint8_t b) { return c.costs[a] < c.costs[b]; });
        std::size_t n = 0;
        for (std::size_t k = 0; k < c.count && n < neighbourForms; ++k)
            if (c.costs[order[k]] - c.costs[order[0]] <= contextMargin) states[w][n++] = order[k];
        stateCount[w] = n;
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t s = states[w][j];
            const Language language = language_.value_or(c.languages[s]);
            double best = 0;
            if (w == 0) {
                best = -gain(language, left, c.forms[s]);
            } else {
                const Candidates& p = weighed[w - 1];
                for (std::size_t i = 0; i < stateCount[w - 1]; ++i) {
                    const double cost = path[w - 1][i] - gain(language_.value_or(p.languages[states[w - 1][i]]),
                                                               p.forms[states[w - 1][i]], c.forms[s]);
                    if (i == 0 || cost < best) {
                        best = cost;
                        from[w][j] = static_cast<std::uint8_t>(i);
                    }
                }
            }
            path[w][j] = best + c.costs[s] - (w + 1 == words.size() ? gain(language, c.forms[s], right) : 0.0);
        }
    }
    const std::size_t end = words.size() - 1;
    std::size_t state = 0;
    for (std::size_t j = 1; j < stateCount[end]; ++j)
        if (path[end][j] < path[end][state]) state = j;
    for (std::size_t w = words.size(); w-- > 0;) {
        const Candidates& c = weighed[w];
        for (std::size_t k = 0; k < c.length; ++k) {
            std::uint8_t& byte = restored[words[w].from + k];
            if (!weighedOnly_[byte]) byte = c.bytes[states[w][state]][k];
        }
        state = from[w][state];
    }
}

PlausibilityScorer RepairWordChoice::scorerBefore(std::span<const std::uint8_t> restored, std::size_t from) const noexcept {
    // The last sign before the word that is not a space says where it stands; spaces alone
    // follow a word. A line end says nothing but after the end of a sentence, and a dash (of
    // one hyphen or two) at the start of a line starts one (a line of a dialogue, the name
    // under a quotation). The scorer is told by a sign of the same kind.
    PlausibilityScorer scorer;
    enum class Place { goesOn, unknown, starts } place = Place::goesOn;
    bool lineEnd = false;
    bool dash = false;
    bool hyphens = false; // the sign just after is a hyphen of the dash
    for (std::size_t k = from, seen = 0; k > 0 && seen < contextBefore && !inWord(restored[k - 1]); --k, ++seen) {
        const char32_t c = identities_[restored[k - 1]];
        const bool afterHyphen = std::exchange(hyphens, false);
        if (c == U' ' || c == U'\t') continue;
        if (c == U'\n' || c == U'\r') {
            if (dash) {
                place = Place::starts;
                break;
            }
            lineEnd = true;
            place = Place::unknown;
            continue;
        }
        if (c == U'-' && !lineEnd && (!dash || afterHyphen)) {
            dash = true;
            hyphens = true;
            place = Place::unknown;
            continue;
        }
        if (dash || lineEnd) {
            place = !dash && (c == U'.' || c == U'!' || c == U'?') ? Place::starts : Place::unknown;
            break;
        }
        place = c == U'.' || c == U'!' || c == U'?' ? Place::starts
                : c == U'"' || c == U'(' ? Place::unknown
                                         : Place::goesOn;
        break;
    }
    if (from == 0) place = Place::unknown;
    if (place != Place::unknown) {
        add(scorer, static_cast<std::uint8_t>(place == Place::starts ? '.' : ','));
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
    std::array<WordFrequency::Form, widest> grownForm{};
    std::array<std::uint8_t, widest> grownLetters{};
    std::array<bool, widest> grownStrange{};
    // Whether a combination's first letters begin a word of the language.
    const auto begins = [&](WordFrequency::Form letters) noexcept {
        for (std::size_t l = 0; l < languageCount; ++l) {
            const auto language = static_cast<Language>(l);
            if ((!language_ || *language_ == language) && WordFrequency::begins(language, letters)) return true;
        }
        return false;
    };
    // How plausible a combination is so far, its word cut where it stands.
    const auto costSoFar = [&](std::size_t i) noexcept {
        PlausibilityScorer probe = grown[i];
        probe.stop();
        return probe.bestCost() + (grownStrange[i] ? strangeBeginningCost : 0.0);
    };
    constexpr std::uint8_t notLetters = WordFrequency::prefixLetters + 1;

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
                grownForm[count] = beam.forms[s];
                grownLetters[count] = notLetters;
                if (classes_[byte].kind == CharacterKind::Letter && beam.letters[s] < WordFrequency::prefixLetters) {
                    grownForm[count].add(classes_[byte].letter);
                    grownLetters[count] = static_cast<std::uint8_t>(beam.letters[s] + 1);
                }
                grownStrange[count] = beam.strange[s];
                ++count;
            }
        }
        for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<std::uint8_t>(i);
        if (count > beamWidth) {
            for (std::size_t i = 0; i < count; ++i) {
                // Once strange, strange to the end; the first letters are looked up only where
                // combinations must be dropped.
                if (!grownStrange[i] && grownLetters[i] <= WordFrequency::prefixLetters) grownStrange[i] = !begins(grownForm[i]);
                grownCost[i] = costSoFar(i);
            }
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
            beam.forms[i] = grownForm[order[i]];
            beam.letters[i] = grownLetters[order[i]];
            beam.strange[i] = grownStrange[order[i]];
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
    const bool initial = inInitialPlace(restored, from, to);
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
        out.costs[s] = costWithForms(probe, letters, last, initial, out.languages[s]);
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
        beam.forms[0] = beam.forms[best];
        beam.letters[0] = beam.letters[best];
        beam.strange[0] = beam.strange[best];
        for (std::size_t p = end; p-- > start;) {
            if (!weighedOnly_[restored[p]]) restored[p] = beam.bytes[p - start][best];
            best = beam.parents[p - start][best];
        }
        beam.kept = 1;
    }
}

bool RepairWordChoice::mayBeCapital(std::uint8_t byte) const noexcept {
    const Alternatives& alternatives = alternatives_[byte];
    if (alternatives.count < 2) return classes_[byte].kind == CharacterKind::Letter && classes_[byte].upper;
    return std::any_of(alternatives.bytes.begin(), alternatives.bytes.begin() + alternatives.count, [&](std::uint8_t b) {
        return classes_[b].kind == CharacterKind::Letter && classes_[b].upper;
    });
}

bool RepairWordChoice::inInitialPlace(std::span<const std::uint8_t> restored, std::size_t from,
                                      std::size_t to) const noexcept {
    if (to - from != 1 || to + 2 > restored.size() || identities_[restored[to]] != U'.' || !mayBeCapital(restored[from]))
        return false;
    std::size_t next = to + 1;
    if (identities_[restored[next]] == U' ') ++next;
    return next < restored.size() && mayBeCapital(restored[next]);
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
                                       bool mayBeCut, bool initial, Language& language) const noexcept {
    // Where the language knows the form a run of letters makes, its frequency stands in for
    // the letter model's cost of those letters (in small ones, alone) by knownFormWeight;
    // else the chance of an unknown form is added to it.
    std::array<double, languageCount> costs{};
    for (std::size_t l = 0; l < languageCount; ++l) costs[l] = scored.cost(static_cast<Language>(l));
    // The cost in the text's language, or else in the one that explains the word best.
    const auto settled = [&](double caseCost) noexcept {
        language = language_ ? *language_
                             : static_cast<Language>(std::min_element(costs.begin(), costs.end()) - costs.begin());
        return costs[static_cast<std::size_t>(language)] + caseCost;
    };
    double caseCost = 0;
    const bool letter = classes_[word.front()].kind == CharacterKind::Letter;
    if (initial && letter && !classes_[word.front()].upper) caseCost += smallInitialCost;
    if (initial && letter && classes_[word.front()].upper) {
        // The first letter of a name: its letter as a word starts, not as a word of one letter.
        const PlausibilityScorer alone = lettersAlone(word, false);
        const PlausibilityScorer starting = lettersAlone(word, true);
        for (std::size_t l = 0; l < languageCount; ++l) {
            const auto language = static_cast<Language>(l);
            costs[l] += starting.letterCost(language) - alone.letterCost(language);
        }
        return settled(capitalTieCost);
    }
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
            // A word the end of the text may have cut, of a few letters: by how many words
            // begin so, where some do (else, as an unknown form there, by its letters alone:
            // a constant in their place would favour the strangest letters).
            const bool beginning = cut && lettersOnly && at - runStart <= WordFrequency::prefixLetters;
            const std::optional<double> known =
                beginning ? (WordFrequency::begins(language, form) ? std::optional(WordFrequency::beginningCost(language, form))
                                                                    : std::nullopt)
                : lettersOnly ? WordFrequency::cost(language, form)
                              : std::nullopt;
            if (!known) {
                if (!cut) costs[l] += WordFrequency::unknownCost(language);
                continue;
            }
            if (!letters) letters = lettersAlone(word.subspan(runStart, at - runStart), cut);
            costs[l] += knownFormWeight * (*known - letters->letterCost(language));
        }
    }
    return settled(caseCost);
}

} // namespace qts
