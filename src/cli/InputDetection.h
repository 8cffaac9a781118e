#pragma once

#include "cli/ByteSink.h"
#include "codepages/Detection.h"
#include "codepages/DetectionEvidence.h"
#include "files/InputFile.h"

#include <cstdint>
#include <span>
#include <vector>

namespace qts {

// The ASCII of an input that detection handed on before the input's page was known: it is
// the same in every page. The conversion goes on after it.
struct PassedAscii {
    std::uint64_t bytes = 0;
    std::uint64_t lineFeeds = 0;
    std::uint64_t columns = 0; // since the last line feed
};

struct DetectedInput {
    Detection detection;
    // Read off an input that cannot be read again: from the first stretch beyond ASCII on,
    // the input's next bytes, to be converted before the rest.
    std::span<const std::uint8_t> window;
    PassedAscii passed;
    // The input starts with the byte order mark of the UTF-16 it is detected in: it is read
    // as the UTF-16 that reads its mark, which is then not a character of the text.
    bool byteOrderMark = false;
};

// Reads as much of an input as detection needs to tell its page. ASCII tells nothing, so
// reading goes on, however far, until text beyond ASCII has given all that detection can
// weigh, or the input ends (then it is ASCII throughout).
class InputDetection {
public:
    // A regular file is read where it lies and left where reading starts. Any other input
    // is read in order: the ASCII before its first byte beyond ASCII goes into `passed` as it
    // comes, and the bytes from there on are kept, up to detectionSampleLimit of them, as the
    // window (valid until the next call).
    DetectedInput detect(InputFile& input, ByteSink& passed);

    // What the last detection weighed.
    const DetectionEvidence& evidence() const noexcept { return evidence_; }

private:
    Detection detectInFile(const InputFile& input);
    DetectedInput detectInStream(InputFile& input, ByteSink& passed);

    DetectionEvidence evidence_;
    std::vector<std::uint8_t> buffer_; // made at the first input that needs it
};

} // namespace qts
