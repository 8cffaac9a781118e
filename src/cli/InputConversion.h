#pragma once

#include "cli/ByteSink.h"
#include "cli/Progress.h"
#include "codepages/Transcoder.h"
#include "conversion/BlockBuffer.h"
#include "conversion/DataPath.h"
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
// buffers and workers it keeps for all of them; nothing is allocated per block or per input.
// A regular file of more than one block going to a descriptor runs on the data path's
// workers, each reading, converting and writing whole blocks on its own core: between
// single-byte pages into a regular file, each worker its own contiguous part of the file
// (as many workers as the program may use CPUs), else block after block in order. Anything else
// (a pipe, a small file, a check that writes nothing) is read, converted and written in
// sequence on the calling thread: for a single block, handing it to a worker costs more than
// it saves, and the workers are only started for the first input that needs them.
class InputConversion {
public:
    static constexpr std::size_t blockSize = DataPath::defaultBlockSize;

    InputConversion();

    // Converts `input` into `sink` with `transcoder`, or copies it unchanged when there is
    // none. `alreadyRead` are the input's first bytes, taken from it before (a sample for
    // detection): they come first. What was converted before a fault is written; file
    // failures throw FileFailure.
    InputOutcome run(const Transcoder* transcoder, InputFile& input,
                     std::span<const std::uint8_t> alreadyRead, ByteSink& sink,
                     Progress& progress);

private:
    InputOutcome runSequential(const Transcoder* transcoder, InputFile& input,
                               std::span<const std::uint8_t> alreadyRead, ByteSink& sink,
                               Progress& progress);
    InputOutcome runOnWorkers(const Transcoder& transcoder, InputFile& input,
                              const OutputDescriptor& output, Progress& progress);
    static bool convertsInRanges(const Transcoder& transcoder, const OutputDescriptor& output);
    // Each worker converts its own part of the input, with no hand-off between blocks.
    InputOutcome runInRanges(const Transcoder& transcoder, InputFile& input,
                             const OutputDescriptor& output, Progress& progress);
    [[noreturn]] static void raiseWriteFailure(int error, const OutputDescriptor& output);
    // The place of a fault at `offset` of the input, counted over what comes before it.
    InputFault faultAt(const Transcoder& transcoder, const InputFile& input, std::uint64_t offset,
                       const TranscodeFault& fault);

    BlockBuffer in_;
    std::optional<BlockBuffer> out_;
    std::size_t outSize_ = 0;
    std::optional<DataPath> path_;
    // As many workers as the CPUs the program may use, up to a bound on the buffers they
    // hold; started for the first input converted in ranges.
    static constexpr unsigned maxRangeWorkers = 16;
    std::optional<DataPath> rangesPath_;
};

} // namespace qts
