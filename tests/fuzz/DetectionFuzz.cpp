// Holds detection to its promises on any bytes: no crash; the same answer for the same bytes,
// wherever they lie; a confidence between 0 and 1, below what the margin to name a page
// gives for unknown and 0 when there is not even a guess; a runner-up other than the answer,
// and for unknown a rival other than the best guess. (That its work grows linearly with the sample is measured
// by tests/fuzz/detection-work.sh on the corpus.)
#include "codepages/CodePage.h"
#include "codepages/Detection.h"
#include "fuzz/FuzzInput.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

namespace {

using qts::Detection;
using qts::ExactBlock;

constexpr const char* fuzzer = "DetectionFuzz";

void require(bool condition, const char* what) { qts::require(condition, fuzzer, what); }

bool same(const Detection& a, const Detection& b) {
    return a.page == b.page && a.ascii == b.ascii && a.confidence == b.confidence && a.runnerUp == b.runnerUp &&
           a.rival == b.rival && a.language == b.language;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ExactBlock sample({data, size});
    const Detection detection = qts::detectEncoding(sample.bytes());
    require(same(detection, qts::detectEncoding(sample.bytes())), "another answer the second time");
    const ExactBlock elsewhere(sample.bytes());
    require(same(detection, qts::detectEncoding(elsewhere.bytes())),
            "another answer for the same bytes elsewhere");

    require(detection.confidence >= 0.0 && detection.confidence <= 1.0,
            "a confidence outside 0 to 1");
    require(!(detection.ascii && detection.page), "ASCII and a code page at once");
    if (!detection.page && !detection.ascii) {
        require(detection.confidence < 1.0 / (1.0 + std::exp(-qts::namingMargin)),
                "unknown as sure as a named page must be");
        if (!detection.runnerUp) {
            require(detection.confidence == 0.0, "a confidence in no guess at all");
            require(!detection.rival, "a rival to no guess");
        }
        require(!detection.rival || detection.rival != detection.runnerUp, "the rival is the best guess");
    } else {
        require(!detection.page || detection.runnerUp != detection.page, "the runner-up is the answer");
        require(!detection.rival, "a rival to a named page");
    }
    require(!qts::detectedName(detection).empty(), "an answer without a name");
    if (detection.ascii) {
        for (std::uint8_t b : sample.bytes()) require(b < 0x80, "ASCII with a byte of 80h or more");
    }
    return 0;
}
