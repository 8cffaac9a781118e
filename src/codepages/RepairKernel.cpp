#include "codepages/RepairKernel.h"

#include "codepages/CodePageCharacters.h"
#include "codepages/CpuFeatures.h"
#include "codepages/ModeTranslation.h"
#include "codepages/RepairUndoTables.h"
#include "codepages/TextPlausibility.h"
#include "codepages/Utf8.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace qts {

namespace {

struct Codeword {
    std::vector<std::uint8_t> bytes;
    bool lossy = false; // a reading met a byte its page has no character for
};

// The letter maps of the keys F1 to F4, made once.
const std::array<ByteMap, conversionModeCount>& keyMaps() {
    static const std::array<ByteMap, conversionModeCount> maps = [] {
        std::array<ByteMap, conversionModeCount> m{};
        for (int key = 1; key <= conversionModeCount; ++key) {
            const TranscodeRule rule = modeRule(conversionModeForKey(key));
            m[static_cast<std::size_t>(key) - 1] = lettersOnlyMap(rule.from, rule.to, rule.alphabet);
        }
        return m;
    }();
    return maps;
}

// What `byte` of the chain's source page becomes through every reading of the chain.
Codeword codewordOf(const RepairChain& chain, std::uint8_t byte) {
    Codeword word{{byte}, false};
    for (std::size_t r = 0; r < chain.count; ++r) {
        const WrongReading& reading = chain.readings[r];
        if (reading.savedWith != ConversionMode::None) {
            const ByteMap& map = keyMaps()[static_cast<std::size_t>(reading.savedWith) - 1];
            for (std::uint8_t& b : word.bytes) b = map[b];
            continue;
        }
        std::vector<std::uint8_t> saved;
        for (const std::uint8_t b : word.bytes) {
            const char32_t c = readingCharacter(reading.readAs, b);
            if (c == noCharacter) {
                saved.push_back('?');
                word.lossy = true;
                continue;
            }
            std::uint8_t utf8[4];
            saved.insert(saved.end(), utf8, utf8 + writeUtf8(c, utf8));
        }
        word.bytes = std::move(saved);
    }
    return word;
}

// What a character that is no letter of the six alphabets costs more when the bytes that make
// it could make a letter: far more than any letter costs.
constexpr double notALetterCost = 100.0;
// A capital after fewer than two capitals, where a small letter could stand: words are
// written in small letters or with one capital far more often than in capitals.
constexpr double capitalCost = 4.0;

// The length of the UTF-8 character `lead` starts; 0 for a byte no character starts with.
constexpr std::size_t utf8LengthOf(std::uint8_t lead) noexcept {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

bool isOneUtf8Character(const std::vector<std::uint8_t>& bytes) noexcept {
    if (bytes.empty()) return false;
    const Utf8Sequence s = readUtf8(bytes.data(), bytes.size());
    return s.status == Utf8Sequence::Status::Character && s.length == bytes.size();
}

// Which of two bytes sharing a codeword the text more likely held, beyond whether the chain
// kept it: in a single-byte page a Russian letter, then another letter, then ASCII; in UTF-8
// the start of a Cyrillic letter, then of a shorter character.
int likelihood(CodePage source, std::uint8_t byte) noexcept {
    if (source == CodePage::Utf8) {
        if (byte < 0x80) return 5;
        if (byte == 0xD0 || byte == 0xD1) return 4;
        return 4 - static_cast<int>(utf8LengthOf(byte));
    }
    const char32_t c = characterOf(source, byte);
    if (russianLetters.find(c) != std::u32string_view::npos) return 20;
    if (isLetterOf(source, c)) return 10;
    return byte < 0x80 ? 5 : 0;
}

} // namespace

RepairKernel::RepairKernel(const RepairChain& chain, TranscodeKernels kernels)
    : chain_(chain), utf8Source_(chain.source == CodePage::Utf8) {
    for (auto& trie : tries_) trie.resize(1);
    selfSynchronising_ = chain.resultPage() == CodePage::Utf8;
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        Trie trie = Trie::Start;
        if (utf8Source_) {
            if (byte >= 0x80 && byte < 0xC0) trie = Trie::Continuation;
            else if (utf8LengthOf(byte) == 0) continue;
        } else if (characterOf(chain.source, byte) == noCharacter) {
            continue; // never in a text of the page
        }
        const Codeword word = codewordOf(chain, byte);
        selfSynchronising_ = selfSynchronising_ && isOneUtf8Character(word.bytes);
        longest_ = std::max(longest_, word.bytes.size());
        if (!utf8Source_) {
            if (!words_) words_.emplace(chain.source);
            words_->setCodewordLength(byte, word.bytes.size());
        }
        insert(trie, word.bytes, byte, (word.lossy ? 0 : 100) + likelihood(chain.source, byte));
    }
    resolve();
    if (words_ && words_->empty()) words_.reset();
    // Only where the words choose already: elsewhere undoing keeps every letter apart.
    if (words_ && lostLetters_) words_->share(std::span(lostLetters_->bytes).first(lostLetters_->count), false);
    if (kernels == TranscodeKernels::Fastest && cpuHasAvx512()) vector_ = vectorTables();
}

std::optional<Avx512Undo> RepairKernel::vectorTables() const {
    // The vectors keep ASCII as it is, but stop at NUL.
    if (!utf8Source_ || !selfSynchronising_ || !asciiItself_) return std::nullopt;
    // Each codeword of two bytes or of three from E2h: 100h | the value where it is in one
    // trie only and stands for a lead of two bytes or three (the start trie) or a
    // continuation (the other); 1 where both tries have it (what it stands for depends on
    // what comes before), 2 where it stands for something else (lost, a lead of four).
    std::array<std::uint16_t, 2048> pairs{};
    std::array<std::uint16_t, 4096> signs{};
    const auto note = [](std::uint16_t& slot, std::uint16_t entry, bool fits) {
        if (!(entry & terminal)) return;
        slot = slot != 0 ? 1 : fits ? static_cast<std::uint16_t>(0x100 | (entry & ~terminal)) : 2;
    };
    for (std::size_t t = 0; t < tries_.size(); ++t) {
        const auto& nodes = tries_[t];
        const auto fits = [t](std::uint16_t entry) {
            const std::uint16_t value = entry & ~terminal;
            return t == 0 ? value >= 0xC2 && value <= 0xEF : value >= 0x80 && value < 0xC0;
        };
        const auto inner = [&](std::uint16_t entry) { return entry != 0 && !(entry & terminal) && nodes[entry].ends == 0; };
        for (int lead = 0xC2; lead <= 0xDF; ++lead) {
            const std::uint16_t node = nodes[0].next[lead];
            if (!inner(node)) continue;
            for (int last = 0x80; last < 0xC0; ++last) {
                const std::uint16_t entry = nodes[node].next[last];
                note(pairs[((lead & 0x1F) << 6) | (last & 0x3F)], entry, fits(entry));
            }
        }
        const std::uint16_t e2 = nodes[0].next[0xE2];
        if (!inner(e2)) continue;
        for (int second = 0x80; second < 0xC0; ++second) {
            const std::uint16_t node = nodes[e2].next[second];
            if (!inner(node)) continue;
            for (int last = 0x80; last < 0xC0; ++last) {
                const std::uint16_t entry = nodes[node].next[last];
                note(signs[((second & 0x3F) << 6) | (last & 0x3F)], entry, fits(entry));
            }
        }
    }
    std::vector<VectorCodeword> pairWords, signWords;
    for (std::size_t key = 0; key < pairs.size(); ++key)
        if (pairs[key] >= 0x100)
            pairWords.push_back({static_cast<std::uint8_t>(0xC0 | key >> 6), static_cast<std::uint8_t>(0x80 | (key & 0x3F)),
                                 static_cast<std::uint8_t>(pairs[key])});
    for (std::size_t key = 0; key < signs.size(); ++key)
        if (signs[key] >= 0x100)
            signWords.push_back({static_cast<std::uint8_t>(0x80 | key >> 6), static_cast<std::uint8_t>(0x80 | (key & 0x3F)),
                                 static_cast<std::uint8_t>(signs[key])});
    std::optional<Avx512Undo> tables = packAvx512Undo(pairWords, signWords);
    // Of ASCII, only "?" may be a continuation's codeword (of those a reading lost).
    const auto& continuations = tries_[1][0].next;
    for (int b = 0; b < 0x80; ++b)
        if (b != '?' && continuations[b] != 0) return std::nullopt;
    const std::uint16_t question = continuations['?'];
    if (tables && question != 0) {
        if (!(question & terminal)) return std::nullopt;
        const std::uint16_t value = question & ~terminal;
        if (value == lostMark) tables->question = avx512LostQuestion;
        else if (value >= 0x80 && value < 0xC0) tables->question = static_cast<std::uint8_t>(value);
        else return std::nullopt;
    }
    return tables;
}

void RepairKernel::insert(Trie trie, const std::vector<std::uint8_t>& codeword, std::uint16_t value,
                          int priority) {
    auto& nodes = tries_[static_cast<std::size_t>(trie)];
    auto& candidates = candidates_[static_cast<std::size_t>(trie)];
    const auto terminalFor = [&](std::uint16_t existing) -> std::uint16_t {
        if (existing != 0) return existing; // the same codeword again: one more candidate
        candidates.emplace_back();
        return static_cast<std::uint16_t>(terminal | (candidates.size() - 1));
    };
    std::size_t node = 0;
    for (std::size_t i = 0; i < codeword.size(); ++i) {
        const std::uint8_t b = codeword[i];
        std::uint16_t entry = nodes[node].next[b];
        const bool last = i + 1 == codeword.size();
        if (last) {
            std::uint16_t& ends = entry != 0 && !(entry & terminal) ? nodes[entry].ends : nodes[node].next[b];
            ends = terminalFor(ends);
            candidates[ends & ~terminal].push_back({priority, value});
            return;
        }
        if (entry == 0 || (entry & terminal)) {
            // A longer codeword goes on where a shorter one ends: the shorter one's end moves
            // into the new node.
            nodes.emplace_back();
            nodes.back().ends = entry;
            const auto index = static_cast<std::uint16_t>(nodes.size() - 1);
            nodes[node].next[b] = index;
            entry = index;
        }
        node = entry;
    }
}

void RepairKernel::resolve() {
    for (std::size_t t = 0; t < tries_.size(); ++t) {
        auto& candidates = candidates_[t];
        const auto valueOf = [&](std::uint16_t entry) -> std::uint16_t {
            auto& list = candidates[entry & ~terminal];
            std::stable_sort(list.begin(), list.end(),
                             [](const Candidate& a, const Candidate& b) { return a.priority > b.priority; });
            const bool kept = list.front().priority >= 100;
            if (utf8Source_ && kept) {
                Sharers& sharers = sharers_[t][list.front().value];
                for (std::size_t k = 1; k < list.size() && sharers.count < sharers.bytes.size(); ++k)
                    if (list[k].priority >= 100) sharers.bytes[sharers.count++] = static_cast<std::uint8_t>(list[k].value);
                shares_ = shares_ || sharers.count > 0;
            }
            // The letters a reading lost, where undoing writes the codeword they were lost as.
            if (t == 0 && words_ && kept && list.front().value < 0x80) {
                LostLetters lost{{static_cast<std::uint8_t>(list.front().value)}, 1};
                for (int small = 1; small >= 0; --small)
                    for (const Candidate& c : list) {
                        const auto byte = static_cast<std::uint8_t>(c.value);
                        const CharacterClass kind = classifyCharacter(characterOf(chain_.source, byte));
                        if (c.priority < 100 && kind.kind == CharacterKind::Letter && kind.upper != (small == 1) &&
                            lost.count < lost.bytes.size())
                            lost.bytes[lost.count++] = byte;
                    }
                if (lost.count > 1) lostLetters_ = lost;
            }
            if (t == 0 && words_ && kept && list.size() > 1) {
                std::array<std::uint8_t, RepairWordChoice::maximumAlternatives> shared{};
                std::size_t count = 0;
                for (const Candidate& c : list)
                    if (c.priority >= 100 && count < shared.size()) shared[count++] = static_cast<std::uint8_t>(c.value);
                words_->share(std::span(shared).first(count));
            }
            // From UTF-8, an ASCII byte whose codeword a start the chain lost makes too ("?"
            // where CP1252 met the byte a key made of D0h): the bytes after it tell.
            if (t == 0 && utf8Source_ && kept && list.front().value < 0x80) {
                std::uint8_t& longest = lostStartLength_[list.front().value];
                for (const Candidate& c : list)
                    if (c.priority < 100)
                        longest = std::max(longest, static_cast<std::uint8_t>(utf8LengthOf(static_cast<std::uint8_t>(c.value))));
                if (longest > 1) return static_cast<std::uint16_t>(terminal | asciiOrLost | list.front().value);
            }
            return static_cast<std::uint16_t>(terminal | (kept || list.size() == 1 ? list.front().value : lostMark));
        };
        for (Node& node : tries_[t]) {
            for (std::uint16_t& entry : node.next)
                if (entry & terminal) entry = valueOf(entry);
            if (node.ends != 0) node.ends = valueOf(node.ends);
        }
        candidates.clear();
        candidates.shrink_to_fit();
        const auto& nodes = tries_[t];
        for (int start = 0xC0; start < 0xE0; ++start) {
            const std::uint16_t entry = nodes[0].next[start];
            if (entry == 0 || (entry & terminal) || nodes[entry].ends != 0) continue;
            for (int next = 0x80; next < 0xC0; ++next) {
                const std::uint16_t entry2 = nodes[entry].next[next];
                const std::uint16_t value = entry2 & ~terminal;
                const bool fits = (t == 0 ? value >= 0xC2 && value <= 0xDF : value >= 0x80 && value < 0xC0) &&
                                  sharers_[t][value].count == 0;
                if ((entry2 & terminal) && fits)
                    pairs_[t][((start & 0x1F) << 6) | (next & 0x3F)] = static_cast<std::uint16_t>(0x100 | value);
            }
        }
    }
    // Continuation bytes whose codeword is E2h and two more bytes, and nothing else.
    const auto& continuations = tries_[1];
    if (const std::uint16_t e2 = continuations[0].next[0xE2]; e2 != 0 && !(e2 & terminal) && continuations[e2].ends == 0) {
        for (int second = 0x80; second < 0xC0; ++second) {
            const std::uint16_t node = continuations[e2].next[second];
            if (node == 0 || (node & terminal) || continuations[node].ends != 0) continue;
            for (int third = 0x80; third < 0xC0; ++third) {
                const std::uint16_t entry = continuations[node].next[third];
                const std::uint16_t value = entry & ~terminal;
                if ((entry & terminal) && value >= 0x80 && value < 0xC0 && sharers_[1][value].count == 0)
                    signs_[((second & 0x3F) << 6) | (third & 0x3F)] = static_cast<std::uint16_t>(0x100 | value);
            }
        }
    }
    // NUL is no codeword (the pages' tables have no character for it): the runs of ASCII
    // copied are those without it.
    asciiItself_ = true;
    for (int b = 1; b < 0x80; ++b) asciiItself_ = asciiItself_ && tries_[0][0].next[b] == (terminal | b);
}

inline RepairKernel::Match RepairKernel::match(Trie trie, std::span<const std::uint8_t> in,
                                               std::size_t at) const noexcept {
    const auto& nodes = tries_[static_cast<std::size_t>(trie)];
    Match shorter{0, 0, false};
    std::size_t node = 0;
    for (std::size_t i = at;; ++i) {
        if (i == in.size()) return {shorter.value, shorter.length, true};
        const std::uint16_t entry = nodes[node].next[in[i]];
        if (entry == 0) return shorter;
        if (entry & terminal) return {static_cast<std::uint16_t>(entry & ~terminal), i + 1 - at, false};
        node = entry;
        if (nodes[node].ends != 0) shorter = {static_cast<std::uint16_t>(nodes[node].ends & ~terminal), i + 1 - at, false};
    }
}

inline RepairKernel::Character RepairKernel::character(std::span<const std::uint8_t> in, std::size_t at,
                                                       bool endsStream,
                                                       std::span<const std::uint8_t> before) const noexcept {
    Character c{};
    const Match m = match(Trie::Start, in, at);
    if (m.cut && !endsStream) return {.cut = true};
    if (m.length == 0) return {.notUndone = true};
    c.next = at + m.length;
    std::uint16_t value = m.value;
    // A lost start takes as many continuations as follow it, up to those of the longest
    // character it can be.
    std::size_t lostLength = 4;
    if (value & asciiOrLost) {
        // A start the chain lost where a continuation follows, unless it is ASCII too (a
        // sign is followed by a space or another sign far more often than by a letter
        // outside the six alphabets): else the sign itself. A "?" that a lost continuation
        // is written as too follows a lost start far more often than a sign does: through
        // F2 and CP1252, "Н" (D0h 9Dh) comes as "??".
        const Match start = match(Trie::Start, in, c.next);
        const Match continuation = match(Trie::Continuation, in, c.next);
        if ((start.cut || continuation.cut) && !endsStream) return {.cut = true};
        const std::uint16_t sign = value & 0xFF;
        const bool lostFollows = continuation.length > 0 && continuation.value == lostMark;
        const bool signFollows = start.length > 0 && (start.value & 0xFF) < 0x80 && !lostFollows;
        value = continuation.length > 0 && !signFollows ? lostMark : sign;
        if (value == lostMark) lostLength = lostStartLength_[sign];
    }
    const bool lostStart = value == lostMark;
    c.lost = lostStart;
    c.length = 1;
    c.bytes[0] = static_cast<std::uint8_t>(value);
    const bool utf8 = utf8Source_;
    if (utf8 && !c.lost) c.length = static_cast<std::uint8_t>(utf8LengthOf(c.bytes[0]));
    // A lost continuation leaves the length its start told: the codewords after it are the
    // next character's, even where they are also a continuation's.
    for (std::size_t k = 1; k < c.length || (utf8 && lostStart && k < lostLength); ++k) {
        const Match next = match(Trie::Continuation, in, c.next);
        if (next.cut && !endsStream) return {.cut = true};
        if (next.length == 0) {
            if (lostStart) break; // a lost start: as many continuations as follow it
            return {.notUndone = true};
        }
        if (next.value == lostMark) c.lost = true;
        else c.bytes[k] = static_cast<std::uint8_t>(next.value);
        c.next += next.length;
    }
    if (!c.lost && c.length > 1) {
        if (shares_) chooseCharacter(c.bytes, c.length, before, in.subspan(c.next));
        const Utf8Sequence s = readUtf8(c.bytes, c.length);
        if (s.status != Utf8Sequence::Status::Character || s.length != c.length) return {.notUndone = true};
    }
    return c;
}

UndoResult RepairKernel::undo(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, bool endsStream,
                              bool stopAtLost, std::size_t producedLimit, std::uint8_t lostAs) const noexcept {
    UndoResult r = undoCodewords(in, out, endsStream, stopAtLost, producedLimit, lostAs);
    if (!words_) return r;
    // Where the input ran out, not a limit: the words whose choice the next block may change
    // go on in it (or, where they are too long to carry, the last word alone).
    const std::size_t undone = r.produced;
    if (!endsStream && !r.fault && producedLimit == SIZE_MAX) {
        for (const RepairWordChoice::Tail tail : {words_->tail(out.first(undone)), words_->lastWord(out.first(undone))}) {
            if (tail.start < undone && in.size() - r.consumed + tail.damagedBytes <= wordCarry) {
                r.consumed -= tail.damagedBytes;
                r.produced = tail.start;
                break;
            }
        }
    }
    words_->choose(out.first(undone), r.produced);
    return r;
}

UndoResult RepairKernel::undoCodewords(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                       bool endsStream, bool stopAtLost, std::size_t producedLimit,
                                       std::uint8_t lostAs) const noexcept {
    // Locals, not members: a byte written to `out` could be any of them to the compiler.
    const std::uint8_t* const src = in.data();
    std::uint8_t* const dst = out.data();
    const std::size_t size = in.size();
    const bool utf8 = utf8Source_;
    const std::uint16_t* const start = tries_[0].front().next.data();
    const std::uint16_t* const leads = pairs_[0].data();
    const std::uint16_t* const nexts = pairs_[1].data();
    // A codeword of its own byte: ASCII from a UTF-8 source, any byte from a single-byte one.
    const std::uint16_t ownLimit = utf8 ? 0x80 : 0x100;
    // The words below are read as little-endian.
    const bool little = std::endian::native == std::endian::little;
    const bool ascii = asciiItself_ && little;
    // Two whole characters of codewords can be read without looking for the end.
    const std::size_t roomy = size > 8 * longest_ ? size - 8 * longest_ : 0;
    const Avx512Undo* const vector = vector_ ? &*vector_ : nullptr;
    const std::size_t room = std::min(producedLimit, out.size());
    // From this long on, the vectors undo two parts side by side.
    constexpr std::size_t apartFrom = 4096;
    UndoResult r;
    std::size_t at = 0;
    std::size_t produced = 0;
    const auto finish = [&](std::optional<UndoFault> fault = std::nullopt) {
        r.produced = produced;
        r.consumed = at;
        if (fault) {
            r.fault = fault;
            r.faultAt = at;
        }
        return r;
    };
    while (at < size && produced < producedLimit) {
        // The vector form, as long as it lasts; where it stops before a character, that one
        // alone by the trie, and the vectors again after it. Near the end, the words below.
        bool wordWide = true;
        if (vector && producedLimit == SIZE_MAX && size - at >= apartFrom) {
            // Long enough for two parts side by side: the second from a place near the
            // middle where a character surely starts, which undoing the first reaches at the
            // start of a character unless it stops before; so the first ends there as the
            // stream does.
            const std::size_t middle = at + (size - at) / 2;
            if (const std::optional<std::size_t> place = lastSurePlace(in.subspan(middle, 256))) {
                const std::size_t m = middle + *place;
                const std::span<const std::uint8_t> first = in.first(m);
                Avx512UndoPart a{at, produced, m, m}, b{m, m, size, room};
                const Avx512Lost lost{lostAs, stopAtLost};
                std::uint64_t lostInB = 0;
                std::optional<UndoFault> faultInA, faultInB;
                bool bEnds = false; // stopped for good: a fault, or a character the input cuts
                // One character of a part by the trie; false where the part stops there.
                const auto one = [&](std::span<const std::uint8_t> part, bool ends, Avx512UndoPart& x,
                                     std::size_t outStart, std::uint64_t& lost, std::optional<UndoFault>& fault) {
                    const Character c =
                        character(part, x.consumed, ends, {dst + outStart, x.produced - outStart});
                    if (c.cut) return false;
                    if (c.notUndone || (c.lost && stopAtLost)) {
                        fault = c.notUndone ? UndoFault::NotUndone : UndoFault::Lost;
                        return false;
                    }
                    if (c.lost) {
                        dst[x.produced++] = lostAs;
                        ++lost;
                    } else {
                        std::copy_n(c.bytes, c.length, dst + x.produced);
                        x.produced += c.length;
                    }
                    x.consumed = c.next;
                    return true;
                };
                // The second part's bytes go to where its input is: the first's, fewer than
                // their input, stay below it.
                while (true) {
                    undoApartAvx512(*vector, lost, src, dst, a, b);
                    if (a.consumed + 64 > m || a.produced + 64 > m || b.consumed + 64 > size || b.produced + 64 > room)
                        break;
                    if (a.stopped && !one(first, true, a, 0, r.lost, faultInA)) {
                        at = a.consumed;
                        produced = a.produced;
                        r.lost += a.lost;
                        return finish(faultInA);
                    }
                    if (b.stopped && !one(in, endsStream, b, m, lostInB, faultInB)) {
                        bEnds = true;
                        break;
                    }
                }
                r.lost += a.lost;
                const UndoResult rest = undoCodewords(in.subspan(a.consumed, m - a.consumed),
                                                      out.subspan(a.produced, m - a.produced), true, stopAtLost,
                                                      SIZE_MAX, lostAs);
                at = a.consumed + rest.consumed;
                produced = a.produced + rest.produced;
                r.lost += rest.lost;
                if (rest.fault) return finish(rest.fault);
                std::memmove(dst + produced, dst + m, b.produced - m);
                produced += b.produced - m;
                at = b.consumed;
                r.lost += lostInB + b.lost;
                if (bEnds) return finish(faultInB);
                continue;
            }
        }
        if (vector) {
            Avx512UndoProgress progress{at, produced, 0};
            wordWide = !undoAvx512(*vector, {lostAs, stopAtLost}, src, size, dst, room, progress);
            at = progress.consumed;
            produced = progress.produced;
            r.lost += progress.lost;
        }
        // The common cases, as long as they last: a byte that is a whole codeword of its own
        // (ASCII above all), and from UTF-8 a character of two bytes (a Cyrillic letter above
        // all) whose start and continuation are each a codeword of two bytes, with nothing to
        // check: a start of two bytes followed by any continuation byte is a character.
        while (wordWide && at < roomy && produced + 8 <= producedLimit) {
            std::uint64_t eight;
            std::memcpy(&eight, src + at, 8);
            const auto four = static_cast<std::uint32_t>(eight);
            // Little-endian: the first byte is the lowest. A start of two bytes, then a
            // continuation of two bytes or of three from E2h.
            if (utf8 && little && (four & 0xC0E0u) == 0x80C0u) {
                const std::uint16_t lead = leads[((four & 0x1F) << 6) | ((four >> 8) & 0x3F)];
                std::uint16_t next = 0;
                std::size_t length = 0;
                if ((four & 0xC0E00000u) == 0x80C00000u) {
                    next = nexts[(((four >> 16) & 0x1F) << 6) | ((four >> 24) & 0x3F)];
                    length = 4;
                } else if ((four & 0xC0FF0000u) == 0x80E20000u && (eight & 0xC000000000u) == 0x8000000000u) {
                    next = signs_[(((four >> 24) & 0x3F) << 6) | ((eight >> 32) & 0x3F)];
                    length = 5;
                }
                if (lead != 0 && next != 0) {
                    dst[produced] = static_cast<std::uint8_t>(lead);
                    dst[produced + 1] = static_cast<std::uint8_t>(next);
                    produced += 2;
                    at += length;
                    continue;
                }
            }
            // ASCII, none of it NUL.
            if (ascii && (eight & 0x8080808080808080u) == 0 &&
                ((eight - 0x0101010101010101u) & ~eight & 0x8080808080808080u) == 0) {
                std::memcpy(dst + produced, &eight, 8);
                produced += 8;
                at += 8;
                continue;
            }
            const std::uint16_t entry = start[src[at]];
            if (!(entry & terminal) || (entry & ~terminal) >= ownLimit) break;
            dst[produced++] = static_cast<std::uint8_t>(entry);
            ++at;
        }
        if (at >= size || produced >= producedLimit) break;

        // One character, whatever its codewords.
        const Character c = character(in, at, endsStream, {dst, produced});
        if (c.cut) break;
        if (c.notUndone) return finish(UndoFault::NotUndone);
        if (c.lost) {
            if (stopAtLost) return finish(UndoFault::Lost);
            dst[produced++] = lostAs;
            ++r.lost;
        } else {
            if (produced + c.length > producedLimit) break;
            std::copy_n(c.bytes, c.length, dst + produced);
            produced += c.length;
        }
        at = c.next;
    }
    return finish();
}

void RepairKernel::chooseCharacter(std::uint8_t* bytes, std::size_t length, std::span<const std::uint8_t> before,
                                   std::span<const std::uint8_t> after) const noexcept {
    // The characters before it: the letter model weighs a letter after the two before it, in
    // the text's language, else whichever language explains them best.
    std::array<char32_t, 12> context{};
    std::size_t known = 0;
    for (std::size_t end = before.size(); known < context.size() && end > 0;) {
        std::size_t at = end - 1;
        while (at > 0 && end - at < 4 && (before[at] & 0xC0) == 0x80) --at;
        const Utf8Sequence s = readUtf8(before.data() + at, end - at);
        if (s.status != Utf8Sequence::Status::Character || s.length != end - at) break;
        context[context.size() - 1 - known++] = s.character;
        end = at;
    }
    PlausibilityScorer before_;
    for (std::size_t i = context.size() - known; i < context.size(); ++i)
        before_.add(classifyCharacter(context[i]), context[i]);
    const auto isCapital = [](char32_t c) {
        const CharacterClass k = classifyCharacter(c);
        return k.kind == CharacterKind::Letter && k.upper;
    };
    // Inside a word that is not written in capitals.
    const bool inWord = known >= 1 && classifyCharacter(context.back()).kind == CharacterKind::Letter &&
                        !(known >= 2 && isCapital(context[context.size() - 1]) && isCapital(context[context.size() - 2]));

    // The characters after it, as the trie gives them, up to one that is chosen too, one the
    // chain lost, or the end.
    std::array<char32_t, 3> next{};
    std::size_t ahead = 0;
    for (std::size_t at = 0; ahead < next.size() && at < after.size();) {
        const Match m = match(Trie::Start, after, at);
        if (m.length == 0 || m.cut || m.value > 0xFF || sharers_[0][m.value].count > 0) break;
        std::array<std::uint8_t, 4> character{static_cast<std::uint8_t>(m.value)};
        const std::size_t size = utf8LengthOf(character[0]);
        at += m.length;
        std::size_t k = 1;
        for (; k < size; ++k) {
            const Match c = match(Trie::Continuation, after, at);
            if (c.length == 0 || c.cut || c.value == lostMark || sharers_[1][c.value].count > 0) break;
            character[k] = static_cast<std::uint8_t>(c.value);
            at += c.length;
        }
        const Utf8Sequence s = readUtf8(character.data(), size);
        if (k < size || size == 0 || s.status != Utf8Sequence::Status::Character) break;
        next[ahead++] = s.character;
    }

    const auto options = [&](std::size_t k, std::array<std::uint8_t, 4>& out) {
        const Sharers& sharers = sharers_[k == 0 ? 0 : 1][bytes[k]];
        out[0] = bytes[k];
        std::size_t n = 1;
        for (std::size_t i = 0; i < sharers.count; ++i)
            if (k > 0 || utf8LengthOf(sharers.bytes[i]) == length) out[n++] = sharers.bytes[i];
        return n;
    };
    std::array<std::array<std::uint8_t, 4>, 4> choices{};
    std::array<std::size_t, 4> counts{};
    std::size_t combinations = 1;
    for (std::size_t k = 0; k < length; ++k) combinations *= counts[k] = options(k, choices[k]);
    if (combinations == 1) return;
    std::array<std::uint8_t, 4> best{};
    double bestCost = 0;
    bool found = false;
    for (std::size_t n = 0; n < combinations; ++n) {
        std::array<std::uint8_t, 4> candidate{};
        std::size_t rest = n;
        for (std::size_t k = 0; k < length; ++k) {
            candidate[k] = choices[k][rest % counts[k]];
            rest /= counts[k];
        }
        const Utf8Sequence s = readUtf8(candidate.data(), length);
        if (s.status != Utf8Sequence::Status::Character || s.length != length) continue;
        PlausibilityScorer scorer = before_;
        const CharacterClass kind = classifyCharacter(s.character);
        scorer.add(kind, s.character);
        for (std::size_t i = 0; i < ahead; ++i) scorer.add(classifyCharacter(next[i]), next[i]);
        scorer.stop();
        // A letter of the six alphabets before any other character: keys move letters only.
        // In the text's language where the decision knows it: "І" before ".Джебран" of a
        // Russian text is no Russian letter, however well Ukrainian explains the two alone.
        const double cost = (language_ ? scorer.cost(*language_) : scorer.bestCost()) +
                            (kind.kind == CharacterKind::Letter ? 0.0 : notALetterCost) +
                            (kind.upper && inWord ? capitalCost : 0.0);
        // The first of equals: the byte the trie gives, the likelier by its page.
        if (!found || cost < bestCost) {
            best = candidate;
            bestCost = cost;
            found = true;
        }
    }
    if (found) std::copy_n(best.data(), length, bytes);
}

std::optional<std::size_t> RepairKernel::lastSurePlace(std::span<const std::uint8_t> in) const noexcept {
    if (!selfSynchronising_) return std::nullopt;
    // Undoing moves one whole codeword, so one whole damaged character, at a time, and a
    // character never starts with a continuation byte: it cannot step over the start of a
    // damaged character. There, a codeword no continuation has ends a character that waits
    // for more (or is a fault) and starts a new one.
    for (std::size_t at = in.size(); at-- > 0;) {
        const std::uint8_t lead = in[at];
        if (lead >= 0x80 && lead < 0xC0) continue;
        const std::size_t length = utf8LengthOf(lead);
        if (length == 0 || at + length > in.size()) continue;
        const Match start = match(Trie::Start, in.first(at + length), at);
        if (start.length != length || start.cut) continue;
        const Match continuation = match(Trie::Continuation, in.first(at + length), at);
        if (utf8Source_ && (continuation.length != 0 || continuation.cut)) continue;
        return at;
    }
    return std::nullopt;
}

} // namespace qts
