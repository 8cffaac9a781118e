#pragma once

#include "cli/ByteSink.h"
#include "cli/Progress.h"
#include "codepages/Transcoder.h"
#include "conversion/BlockBuffer.h"
#include "files/InputFile.h"

#include <cstdint>
#include <optional>
#include <span>

namespace qts {

// A character the conversion of an input stopped at, with its place in the input.
struct InputFault {
    TranscodeFaultKind kind;
    std::uint64_t offset; // bytes from the start of the input
    std::uint64_t line;
    std::uint64_t column;
    char32_t character; // as the transcoder's fault gives it
};

struct InputOutcome {
    std::uint64_t bytesRead = 0;
    std::uint64_t lookAlikes = 0;
    std::optional<InputFault> fault; // the conversion stopped there
};

// Converts one input after another from start to end in blocks of 256 KiB, through
// buffers it keeps for all of them: read, convert, write, in sequence. Nothing is
// allocated per block.
class InputConversion {
public:
    static constexpr std::size_t blockSize = std::size_t{256} << 10;

    InputConversion();

    // Converts `input` into `sink` with `transcoder`, or copies it unchanged when there is
    // none. `alreadyRead` are the input's first bytes, taken from it before (a sample for
    // detection): they come first. What was converted before a fault is written; file
    // failures throw FileFailure.
    InputOutcome run(const Transcoder* transcoder, InputFile& input,
                     std::span<const std::uint8_t> alreadyRead, ByteSink& sink,
                     Progress& progress);

private:
    BlockBuffer in_;
    std::optional<BlockBuffer> out_;
    std::size_t outSize_ = 0;
};

} // namespace qts
