/*
 * Gathers evidence from an input until there is enough to tell its code page or the input ends. An
 * input with a start offset is sampled by position, so its bytes can be read again; any other is
 * consumed, its leading ASCII written on at once and the rest kept as a window. One buffer and one
 * evidence object serve every input in turn.
 */
#include "cli/InputDetection.h"

#include "codepages/Utf16Detection.h"
#include "files/FileFailure.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qts {

namespace {

// Adds to the running totals, so a line may span calls: "ab\ncd" and then "e" give 6 bytes, 1 line
// feed and 3 columns.
void pass(PassedAscii& passed, std::span<const std::uint8_t> ascii) {
    passed.bytes += ascii.size();
    for (std::size_t i = 0; i < ascii.size(); ++i) {
        if (ascii[i] == '\n') {
            ++passed.lineFeeds;
            passed.columns = 0;
        } else {
            ++passed.columns;
        }
    }
}

} // namespace

DetectedInput InputDetection::detect(InputFile& input, ByteSink& passed) {
    if (buffer_.empty()) buffer_.resize(detectionSampleLimit);
    // Without this, the previous input's evidence would count towards this one.
    evidence_.restart();
    DetectedInput detected =
        input.startOffset() >= 0 ? DetectedInput{detectInFile(input), {}, {}} : detectInStream(input, passed);
    if (const auto page = detected.detection.page)
        detected.byteOrderMark = opensWithByteOrderMark(*page, evidence_.head());
    return detected;
}

Detection InputDetection::detectInFile(const InputFile& input) {
    DetectionEvidence& evidence = evidence_;
    for (std::uint64_t done = 0; !evidence.full();) {
        // pread leaves the descriptor's offset alone, so the conversion still starts at the
        // beginning.
        const ssize_t got = ::pread(input.fd(), buffer_.data(), buffer_.size(),
                                    static_cast<off_t>(input.startOffset() + static_cast<std::int64_t>(done)));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw fileFailure(errno, FileOperation::Read, input.kind());
        if (got == 0) break;
        evidence.add(std::span(buffer_).first(static_cast<std::size_t>(got)));
        done += static_cast<std::uint64_t>(got);
    }
    return evidence.detect();
}

DetectedInput InputDetection::detectInStream(InputFile& input, ByteSink& passed) {
    DetectionEvidence& evidence = evidence_;
    DetectedInput detected{};
    const std::span<std::uint8_t> buffer(buffer_);
    std::size_t held = 0; // from the first stretch beyond ASCII on
    while (held < buffer.size() && !evidence.full()) {
        // Reads behind the bytes already held; the loop condition keeps this space from being
        // empty, so 0 means the end of the input.
        const std::size_t got = input.read(buffer.subspan(held));
        if (got == 0) break;
        evidence.add(buffer.subspan(held, got));
        held += got;
        // firstEvidence counts from the input's start, the buffer from passed.bytes: with 100
        // passed, 50 held and evidence at 120, 20 bytes go out and 30 move to the front.
        if (detected.passed.bytes + held > evidence.firstEvidence()) {
            // Text beyond ASCII has come: what lies before its stretch is handed on.
            const auto ascii = static_cast<std::size_t>(evidence.firstEvidence() - detected.passed.bytes);
            // The window already starts at the evidence, so bytes only pile up behind it.
            if (ascii == 0) continue;
            passed.write(buffer.first(ascii));
            pass(detected.passed, buffer.first(ascii));
            std::memmove(buffer.data(), buffer.data() + ascii, held - ascii);
            held -= ascii;
        } else {
            passed.write(buffer.first(held));
            pass(detected.passed, buffer.first(held));
            held = 0;
        }
    }
    detected.detection = evidence.detect();
    detected.window = buffer.first(held);
    return detected;
}

} // namespace qts
