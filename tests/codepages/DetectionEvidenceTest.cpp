// What detection keeps of a long input: the stretches beyond ASCII wherever they lie, and
// a binary test over everything.
#include "codepages/DetectionEvidence.h"
#include "support/IconvOracle.h"

#include <gtest/gtest.h>

#include <string>

namespace qts {
namespace {

// Stops at a whole line, so the text can be longer than asked: lines of 36 bytes make 1,048,608
// bytes out of 1 MiB.
std::string asciiLines(std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += "plain ASCII line of a long log file\n";
    return text;
}

// Feeds the input in order, as successive reads would, and asks for the verdict once at the end.
// The last part may be shorter than the others.
Detection detectInParts(const std::string& input, std::size_t part) {
    DetectionEvidence evidence;
    for (std::size_t at = 0; at < input.size(); at += part) {
        const std::size_t n = std::min(part, input.size() - at);
        evidence.add({reinterpret_cast<const std::uint8_t*>(input.data()) + at, n});
    }
    return evidence.detect();
}

TEST(DetectionEvidence, TheVerdictComesFromTheTextBeyondAsciiWhereverItLies) {
    const std::string russian = "Съешь же ещё этих мягких французских булок, да выпей чаю.\n";
    std::string some;
    for (int i = 0; i < 20; ++i) some += russian;
    std::string withEscapes = asciiLines(1u << 20);
    // Overwrites one byte at each multiple of 4096, so the length stays the same. These control
    // characters must not make the text count as binary, whereas the single NUL in the case above
    // it must.
    for (std::size_t at = 0; at < withEscapes.size(); at += 4096) withEscapes[at] = '\x1B';
    struct Case {
        const char* what;
        std::string input;
        std::string_view expected;
    };
    // The Russian text is small beside the ASCII around it, so a verdict drawn from the first
    // megabyte alone would miss it in the first two cases.
    const Case cases[] = {
        {"KOI8-R after 3 MiB of ASCII", asciiLines(3u << 20) + encodedIn(some, CodePage::Koi8R), "KOI8-R"},
        {"CP866 between two long runs of ASCII",
         asciiLines(2u << 20) + encodedIn(some, CodePage::Cp866) + asciiLines(2u << 20), "CP866"},
        {"UTF-8 in two places far apart", asciiLines(1u << 20) + some + asciiLines(2u << 20) + some,
         "UTF-8"},
        {"ASCII to the end", asciiLines(3u << 20), "ASCII"},
        {"a NUL after 2 MiB of ASCII", asciiLines(2u << 20) + '\0' + "end\n", "unknown"},
        {"an escape in every 4 KiB of ASCII", withEscapes, "ASCII"},
    };
    for (const Case& c : cases) {
        // 4097 is one more than a power of two, so the cuts shift by a byte from one 4 KiB block
        // to the next. Parts of 61 bytes, an odd number, also cut between the two bytes of a
        // Cyrillic letter in UTF-8.
        SCOPED_TRACE(c.what);
        // Where the reads split the input changes nothing.
        for (const std::size_t part : {std::size_t{1} << 20, std::size_t{4097}, std::size_t{61}}) {
            SCOPED_TRACE(part);
            EXPECT_EQ(detectedName(detectInParts(c.input, part)), c.expected);
        }
    }
}

} // namespace
} // namespace qts
