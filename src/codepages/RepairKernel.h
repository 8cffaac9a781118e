#pragma once

#include "codepages/RepairChain.h"
#include "codepages/RepairUndoAvx512.h"
#include "codepages/RepairWordChoice.h"
#include "codepages/Transcoder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qts {

// Where undoing stopped short of the end of its input.
enum class UndoFault : std::uint8_t {
    NotUndone, // no character of the source page, gone through the chain, gives these bytes
    Lost,      // asked to stop there: a character the chain lost, which cannot be told
};

struct UndoResult {
    std::size_t consumed = 0; // input bytes undone: whole characters of the source page
    std::size_t produced = 0; // their bytes in the source page
    std::uint64_t lost = 0;   // characters written as "?" because the chain lost them
    std::optional<UndoFault> fault;
    std::size_t faultAt = 0; // input offset of the character at the fault
};

// A chain, decided, as the undoing of blocks of the damaged text. Every reading of a chain
// works byte by byte, so each byte of the source page comes out as one fixed string of bytes
// (its codeword); undoing is reading the damaged text back as a sequence of codewords, in a
// trie of them, with a UTF-8 source one trie for the start of a character and one for its
// continuation bytes. Where two bytes share a codeword, the one the text more likely held
// wins: one the chain kept over one it lost, a letter over anything else. A codeword the
// chain lost part of that fits only one byte gives that byte back; one that fits several is
// a lost character. Where a codeword of a single-byte source stands for several letters, the
// word around it chooses (RepairWordChoice). Built once, then immutable but for the words'
// language, which the decision sets before the text is undone: worker threads share one. From
// UTF-8 back to UTF-8, runs of ASCII and of characters of one byte or two in the source are
// undone by the AVX-512 form where the CPU has it (`kernels` may forbid it: Avx2 and Portable
// undo without it), with the same result.
class RepairKernel {
public:
    explicit RepairKernel(const RepairChain& chain, TranscodeKernels kernels = TranscodeKernels::Fastest);

    const RepairChain& chain() const noexcept { return chain_; }

    // Undoes `in` into `out` (at least in.size() bytes, apart from `in`). Stops before a
    // character whose codewords the block cuts (unless `endsStream`, where that is a fault),
    // before a fault, and once `producedLimit` bytes are written. With `stopAtLost`, a lost
    // character is a fault. A lost character is written as `lostAs`. Where words choose, a
    // word the end of the block may have cut is left for the next block, with its context,
    // when it is short enough to carry (wordCarry bytes with what the block cut).
    UndoResult undo(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, bool endsStream,
                    bool stopAtLost, std::size_t producedLimit = SIZE_MAX, std::uint8_t lostAs = '?') const noexcept;

    // Undoes as undo() does, but each codeword as the likeliest byte, without the words'
    // choice: enough to tell whether the chain can have made a text, at the speed of the
    // chains that keep every letter apart.
    UndoResult undoCodewords(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, bool endsStream,
                             bool stopAtLost, std::size_t producedLimit = SIZE_MAX,
                             std::uint8_t lostAs = '?') const noexcept;

    // The longest codeword: a character cut by the end of a block leaves at most this many
    // bytes times four (the bytes of one UTF-8 character) undone.
    std::size_t longestCodeword() const noexcept { return longest_; }
    // The most that undoing a block that does not end the stream leaves undone at its end.
    std::size_t longestCarry() const noexcept { return words_ ? wordCarry : 4 * longest_; }
    // What the data path carries from one block into the next.
    static constexpr std::size_t wordCarry = 64;
    // Whether codewords stand for several letters, which words choose between.
    bool choosesWords() const noexcept { return words_.has_value(); }
    // The language the words of the text are in, when the decision knows it: words choose
    // their forms in it, and characters whose bytes share a codeword are weighed in it. Set
    // before the kernel undoes the text, never while it does.
    void setWordLanguage(std::optional<Language> language) noexcept {
        if (words_) words_->setLanguage(language);
        language_ = language;
    }

    // Every codeword is one whole UTF-8 character and the damaged text is UTF-8: where a
    // character of the source page starts can then be found from a few bytes anywhere, and
    // a text can be undone in parts that start there, each on its own.
    bool selfSynchronising() const noexcept { return selfSynchronising_; }

    // Of a self-synchronising kernel: the last place in `in` where a character surely starts,
    // told by the bytes of `in` alone. Undoing a text that holds these bytes, from wherever,
    // reaches this place (unless it stops at a fault before) at the start of a character:
    // it is the start of a damaged character, wholly in `in`, that is a codeword of the start
    // of a character and of nothing else. None where `in` holds no such place.
    std::optional<std::size_t> lastSurePlace(std::span<const std::uint8_t> in) const noexcept;

    // Whether undoing goes through the AVX-512 form.
    bool vectorised() const noexcept { return vector_.has_value(); }

private:
    // An entry of a trie node: 0 for no codeword; terminal | what the codeword stands for; or
    // the index of the next node.
    static constexpr std::uint16_t terminal = 0x8000;
    static constexpr std::uint16_t lostMark = 0x100;
    // With an ASCII byte: that byte, or a start the chain lost, as the codewords after tell.
    static constexpr std::uint16_t asciiOrLost = 0x200;
    // Of such an ASCII byte, the length of the longest character whose lost start it can be.
    std::array<std::uint8_t, 128> lostStartLength_{};
    struct Node {
        std::array<std::uint16_t, 256> next{};
        std::uint16_t ends = 0; // terminal | value where a codeword ends here and longer ones go on
    };
    struct Candidate {
        int priority;
        std::uint16_t value;
    };
    enum class Trie : std::uint8_t { Start, Continuation };

    void insert(Trie trie, const std::vector<std::uint8_t>& codeword, std::uint16_t value, int priority);
    void resolve();
    // The tables of the vector form, where the chain and the CPU allow it.
    std::optional<Avx512Undo> vectorTables() const;
    // The codeword at `in[at]` in `trie`: its value and length; length 0 for none, and
    // `cut` when the input ends inside one that may go on.
    struct Match {
        std::uint16_t value;
        std::size_t length;
        bool cut;
    };
    Match match(Trie trie, std::span<const std::uint8_t> in, std::size_t at) const noexcept;
    // The character at `in[at]`, whatever its codewords: its bytes in the source, or lost;
    // `cut` where the input ends inside it (unless `endsStream`), `notUndone` for a fault.
    struct Character {
        std::size_t next = 0; // the input offset after its codewords
        std::uint8_t bytes[4]{};
        std::uint8_t length = 0;
        bool lost = false;
        bool cut = false;
        bool notUndone = false;
    };
    // One character of the source at `at`, by the tries; `before` is what was undone before it.
    Character character(std::span<const std::uint8_t> in, std::size_t at, bool endsStream,
                        std::span<const std::uint8_t> before) const noexcept;

    RepairChain chain_;
    bool utf8Source_;
    std::array<std::vector<Node>, 2> tries_;
    // What the terminals of each trie stand for while the trie is built, then resolved.
    std::array<std::vector<std::vector<Candidate>>, 2> candidates_;
    std::size_t longest_ = 1;
    // From a UTF-8 source: codewords that are one character of two bytes in UTF-8 (start
    // C0h-DFh, continuation 80h-BFh) and nothing longer, by ((start & 1Fh) << 6) |
    // (continuation & 3Fh): 100h | the byte they stand for, where that is the start of a
    // character of two bytes (in the first table) or a continuation byte (in the second); 0
    // where the trie must be walked. Most Cyrillic text goes through them.
    std::array<std::array<std::uint16_t, 2048>, 2> pairs_{};
    // The same for continuation bytes whose codeword is a character of three bytes that starts
    // with E2h (the signs of U+2000-U+2FFF: CP1251's quotes, dashes, daggers, per mille), by
    // ((second & 3Fh) << 6) | (third & 3Fh).
    std::array<std::uint16_t, 4096> signs_{};
    // Every ASCII byte but NUL is the codeword of itself alone: runs of ASCII are copied.
    bool asciiItself_ = false;
    bool selfSynchronising_ = false;
    // From a single-byte source where codewords stand for several bytes.
    std::optional<RepairWordChoice> words_;
    // The codeword undoing writes for the letters the chain lost, then those letters, small
    // ones first; shared with the word choice, as weighed only, once the words choose.
    struct LostLetters {
        std::array<std::uint8_t, RepairWordChoice::maximumAlternatives> bytes;
        std::size_t count;
    };
    std::optional<LostLetters> lostLetters_;
    std::optional<Avx512Undo> vector_;
    // From a UTF-8 source: the other bytes that share the codeword of a byte the trie gives
    // (keys sent both starts of Cyrillic letters, D0h and D1h, to one byte), per trie; the
    // character they make is chosen with the characters around it (chooseCharacter).
    struct Sharers {
        std::uint8_t count = 0;
        std::array<std::uint8_t, 3> bytes{};
    };
    std::array<std::array<Sharers, 256>, 2> sharers_{};
    bool shares_ = false;
    std::optional<Language> language_; // of the text, once the decision knows it
    void chooseCharacter(std::uint8_t* bytes, std::size_t length, std::span<const std::uint8_t> before,
                         std::span<const std::uint8_t> after) const noexcept;
};

} // namespace qts
