#pragma once

#include "codepages/CodePage.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qts {

// What a sample of a file turns out to be: in one of the code pages, pure ASCII (nothing to
// convert), or unknown (binary data, or too little Russian text to tell).
struct Detection {
    std::optional<CodePage> page; // the page it is in; none for ASCII and for unknown
    bool ascii;                   // no page because the sample is pure ASCII
    // 0..1: how sure the detector is of its answer. For unknown, of the best guess (less
    // than an even chance), and 0 when there is none: unknown is never a certainty.
    double confidence;
    // The next most likely code page. For unknown the best guess: a code page the sample
    // reads well in, though not well enough to be named. None when no candidate is left
    // (ASCII, or a sample no code page can explain).
    std::optional<CodePage> runnerUp;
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

// How much of a file detection reads: far more text than it needs to be sure, and little
// beside the cost of converting a large file.
inline constexpr std::size_t detectionSampleLimit = std::size_t{1} << 20;

} // namespace qts
