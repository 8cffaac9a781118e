#pragma once

#include <cstddef>
#include <cstdint>

namespace qts {

// The AVX-512 form of undoing a chain whose damaged text is UTF-8 and whose source is UTF-8
// (F, BW, VBMI, VBMI2, with BMI2), run where cpuHasAvx512(). As with the Transcoder's vector
// kernels, only this header's implementation file is compiled for it, and it takes nothing
// but plain tables and pointers.
//
// It undoes 64 damaged bytes at a time: ASCII stays as it is (NUL, no codeword, stops it), and a damaged character of two
// bytes (lead C2h-DFh) or of three that starts with E2h gives back the one byte of the source
// it is the codeword of, found by the byte before its last (the lead, or the second byte) and
// its last. The tables hold those codewords only where one byte is sure, whatever comes
// before: a codeword of a lead of two bytes or three or of a continuation in the source (no
// lost one, none that is the codeword of a start and of a continuation). The source bytes
// found must be ASCII and whole characters of two bytes or three (of a valid UTF-8
// character); the kernel stops before any other character, so
// what it leaves to the portable code is that code's to undo, fault or lose.
//
// A block of codewords is the 64 that share the byte before their last: it lies in a table of
// 128 at a displacement of its own (its entry at (displacement + last) mod 128), and the check
// table says which block owns each entry, so a character of no block is found in none.
struct Avx512Undo {
    std::uint8_t displacements[128]; // by bits 0-6 of the byte before the last
    std::uint8_t pairValues[128];    // codewords of two bytes: the source byte
    std::uint8_t pairChecks[128];    // their lead; 0 for none
    std::uint8_t signValues[128];    // codewords E2h, second, last: the source byte
    std::uint8_t signChecks[128];    // their second byte; 0 for none
    // What "?" stands for where a continuation is due: nothing (0: it is ASCII, out of place
    // there), a continuation byte (80h-BFh), or avx512LostQuestion: a continuation the chain
    // lost, so the character is lost. Such a lost character of two bytes is written as the
    // caller asks and counted, where the character after it surely starts (ASCII but "?", or
    // a lead), since undoing takes every continuation that follows a lost one.
    std::uint8_t question;
};

inline constexpr std::uint8_t avx512LostQuestion = 1;

// How the caller has a lost character written: as `as`, or not at all (`stops`: the vectors
// stop before it).
struct Avx512Lost {
    std::uint8_t as;
    bool stops;
};

struct Avx512UndoProgress {
    std::size_t consumed;
    std::size_t produced;
    std::uint64_t lost; // lost characters written
};

// Undoes whole vectors from `progress` on, each starting at a character of the damaged text
// and of the source, while 64 bytes are left to read and 64 of room (`room` bytes in all at
// `out`). True where it stopped before a character it leaves to the portable code; false
// where it ran out of input or room.
bool undoAvx512(const Avx512Undo& tables, Avx512Lost lost, const std::uint8_t* in, std::size_t inSize,
                std::uint8_t* out, std::size_t room, Avx512UndoProgress& progress) noexcept;

// Two parts of the input undone side by side (their steps do not wait for each other), each
// from its consumed and produced on, reading up to `inEnd` and writing up to `room`, as long
// as both go on: until one stops before a character (`stopped`) or runs out.
struct Avx512UndoPart {
    std::size_t consumed;
    std::size_t produced;
    std::size_t inEnd;
    std::size_t room;
    std::uint64_t lost = 0;
    bool stopped = false;
};

void undoApartAvx512(const Avx512Undo& tables, Avx512Lost lost, const std::uint8_t* in, std::uint8_t* out,
                     Avx512UndoPart& first, Avx512UndoPart& second) noexcept;

} // namespace qts
