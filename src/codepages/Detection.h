#pragma once

#include "codepages/CodePage.h"
#include "codepages/TextPlausibility.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qts {

// What a sample of a file turns out to be: in one of the code pages, pure ASCII (nothing to
// convert), or unknown (binary data, text in none of the six languages, or two pages that
// read it as two different plausible texts). Pages that read the sample as the same text are
// one answer: the first of them in the order of CodePage is named (Russian in KOI8-U is
// KOI8-R, in CP1125 CP866).
struct Detection {
    std::optional<CodePage> page; // the page it is in; none for ASCII and for unknown
    bool ascii;                   // no page because the sample is pure ASCII
    // 0..1: how sure the detector is of its answer. For unknown, of the best guess (less
    // than an even chance), and 0 when there is none: unknown is never a certainty.
    double confidence;
    // The next most likely code page that reads the sample as another text. For unknown the
    // best guess: a code page the sample reads well in, though not well enough to be named.
    // None when no candidate is left (ASCII, or a sample no code page can explain).
    std::optional<CodePage> runnerUp;
    // For unknown, the page beside the best guess that reads the sample as another text
    // nearly as plausible: the two the answer could not choose between.
    std::optional<CodePage> rival = std::nullopt;
    // The language the named page or the best guess reads the sample in; none for ASCII,
    // for a sample in no language of the six, and for UTF-8 without Cyrillic letters.
    std::optional<Language> language = std::nullopt;
};

// The answer as printed: the page's name, "ASCII" or "unknown".
std::string_view detectedName(const Detection& detection) noexcept;

// The name of a page the detection may name, "unknown" for none.
std::string_view detectedName(std::optional<CodePage> page) noexcept;

// A control byte no text file holds (NUL among them).
bool isControlByte(std::uint8_t byte) noexcept;
// Binary data, by what a sample of `size` bytes holds: a NUL, or more control bytes than a
// text file holds.
bool looksBinary(bool nul, std::uint64_t controls, std::uint64_t size) noexcept;

// Detects the encoding of a sample: a file's first bytes, or all of a short file. A sample
// cut at detectionSampleLimit may end inside a UTF-8 sequence.
Detection detectEncoding(std::span<const std::uint8_t> sample);

// A page is named only when the text it reads is this much more likely (a natural
// logarithm: e^3, twenty times) than each other text the sample reads as in another page;
// closer, the answer is unknown.
inline constexpr double namingMargin = 3.0;

// How much of a file detection reads: far more text than it needs to be sure, and little
// beside the cost of converting a large file.
inline constexpr std::size_t detectionSampleLimit = std::size_t{1} << 20;

} // namespace qts
