/*
 * Runs decodeInputLine over a table of lines, each with the exact bytes wanted back, whether
 * decoded to CP866 or left as they came.
 */
#include "platform/InputLine.h"

#include <gtest/gtest.h>

#include <string>

namespace qts {
namespace {

struct LineCase {
    const char* what;
    std::string input;
    std::string taken;
};

// One character without a CP866 byte keeps the whole line as it was: \xD0\xB4 could become one
// byte, yet stays two because \xC3\xA9 before it has none.
const LineCase lineCases[] = {
    {"ASCII", "letter.txt", "letter.txt"},
    {"Russian letters in UTF-8", "письмо-Ёё.txt", "\xAF\xA8\xE1\xEC\xAC\xAE-\xF0\xF1.txt"},
    {"a PC glyph CP866 has", "\xE2\x95\x94.txt", "\xC9.txt"}, // U+2554 box corner
    {"control characters stay editing keys", "a\tb\x08", "a\tb\x08"},
    {"CP866 bytes, not UTF-8", "\xAF\xA8\xE1\xEC\xAC\xAE.txt", "\xAF\xA8\xE1\xEC\xAC\xAE.txt"},
    {"a character CP866 lacks", "caf\xC3\xA9-\xD0\xB4.txt", "caf\xC3\xA9-\xD0\xB4.txt"},
    {"a sequence cut short", "\xD0\xBF\xD0", "\xD0\xBF\xD0"},
    {"an overlong form", "\xC0\xAF", "\xC0\xAF"},
    {"a surrogate", "\xED\xA0\x80", "\xED\xA0\x80"},
    {"the empty line", "", ""},
};

TEST(InputLine, AValidUtf8LineIsDecodedToCp866AnyOtherIsTakenByteForByte) {
    for (const LineCase& line : lineCases) {
        SCOPED_TRACE(line.what);
        EXPECT_EQ(decodeInputLine(line.input), line.taken);
    }
}

} // namespace
} // namespace qts
