// Holds the UTF-8 readers of outside input to glibc's iconv, on any bytes:
// - readUtf8 at every position: a character exactly where iconv reads one character of the
//   same code point from the same bytes, Incomplete only where iconv wants more bytes,
//   Invalid wherever it refuses them; writeUtf8 gives the bytes back;
// - decodeInputLine (lines piped to the interactive program): a line of UTF-8 whose every
//   character CP866 has (by iconv's table, or as the PC glyph of a control byte) becomes
//   those bytes, any other line stays byte for byte.
#include "codepages/CodePage.h"
#include "codepages/Cp866.h"
#include "support/IconvOracle.h"
#include "codepages/Utf8.h"
#include "fuzz/FuzzInput.h"
#include "platform/InputLine.h"


#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace {

using qts::ExactBlock;
using qts::IconvOracle;
using qts::Utf8Sequence;

constexpr const char* fuzzer = "Utf8Fuzz";

void require(bool condition, const char* what) { qts::require(condition, fuzzer, what); }

// iconv from UTF-8 to UTF-32 with room for one character: what the bytes at the start hold.
class OneCharacterReader {
public:
    struct Reading {
        Utf8Sequence::Status status;
        std::size_t length;
        char32_t character;
    };

    Reading read(std::span<const std::uint8_t> bytes) {
        const IconvOracle::Result r = iconv_.convert(bytes, 4);
        if (r.bytes.size() == 4) {
            const char32_t c = r.bytes[0] | r.bytes[1] << 8 | r.bytes[2] << 16 |
                               static_cast<char32_t>(r.bytes[3]) << 24;
            return {Utf8Sequence::Status::Character, r.stoppedAt, c};
        }
        require(r.error != 0, "iconv read nothing and said so not");
        return {r.error == EINVAL ? Utf8Sequence::Status::Incomplete : Utf8Sequence::Status::Invalid,
                0, 0};
    }

private:
    IconvOracle iconv_{"UTF-8", "UTF-32LE"};
};

void checkSequences(std::span<const std::uint8_t> input) {
    static OneCharacterReader oracle;
    for (std::size_t at = 0; at < input.size(); ++at) {
        // A sequence is at most 4 bytes: what follows them cannot change its reading.
        const ExactBlock rest(input.subspan(at, std::min<std::size_t>(4, input.size() - at)));
        const Utf8Sequence ours = qts::readUtf8(rest.bytes().data(), rest.bytes().size());
        const auto expected = oracle.read(rest.bytes());
        // glibc's reader wants more bytes for a sequence cut short even where no bytes could
        // complete it (an overlong form, a code point past U+10FFFF): there it may be Invalid.
        using Status = Utf8Sequence::Status;
        require(ours.status == expected.status ||
                    (ours.status == Status::Invalid && expected.status == Status::Incomplete),
                "a sequence read otherwise than iconv reads it");
        if (ours.status != Status::Character) {
            require(ours.length == 0, "a length for no character");
            continue;
        }
        require(ours.length == expected.length, "a character of another length than iconv's");
        require(ours.character == expected.character, "another character than iconv's");
        require(qts::utf8Length(ours.character) == ours.length, "utf8Length disagrees");
        std::uint8_t written[4];
        require(qts::writeUtf8(ours.character, written) == ours.length &&
                    std::memcmp(written, rest.bytes().data(), ours.length) == 0,
                "writeUtf8 does not give the bytes back");
    }
}

// What a line piped to the interactive program should become: each character CP866 has as
// its byte (iconv's table above 7Fh, the PC glyphs of the control bytes below 20h and 7Fh),
// ASCII as itself; none when a character has no byte or the line is not UTF-8.
std::optional<std::string> cp866Line(std::span<const std::uint8_t> line) {
    static qts::IconvOracle toCp866(qts::CodePage::Utf8, qts::CodePage::Cp866);
    std::string bytes;
    for (std::size_t at = 0; at < line.size();) {
        const Utf8Sequence sequence = qts::readUtf8(line.data() + at, line.size() - at);
        if (sequence.status != Utf8Sequence::Status::Character) return std::nullopt;
        const auto character = line.subspan(at, sequence.length);
        at += sequence.length;
        if (sequence.character < 0x80) {
            bytes += static_cast<char>(sequence.character);
            continue;
        }
        const auto converted = toCp866.convert(character);
        if (converted.converted) {
            bytes.append(converted.bytes.begin(), converted.bytes.end());
            continue;
        }
        std::optional<char> control;
        for (int b = 0; b < 0x80; ++b) {
            if ((b < 0x20 || b == 0x7F) && qts::cp866ToUnicode(static_cast<std::uint8_t>(b)) ==
                                               sequence.character)
                control = static_cast<char>(b);
        }
        if (!control) return std::nullopt;
        bytes += *control;
    }
    return bytes;
}

void checkInputLine(std::span<const std::uint8_t> input) {
    // A line holds no line end.
    std::string line;
    for (std::uint8_t b : input) {
        if (b != '\n' && b != '\r') line.push_back(static_cast<char>(b));
    }
    const ExactBlock exact({reinterpret_cast<const std::uint8_t*>(line.data()), line.size()});
    const std::string decoded = qts::decodeInputLine(
        {reinterpret_cast<const char*>(exact.bytes().data()), exact.bytes().size()});
    const std::optional<std::string> expected = cp866Line(exact.bytes());
    if (expected) {
        require(decoded == *expected, "a UTF-8 line decoded otherwise than CP866 has it");
    } else {
        require(decoded == line, "a line that is not CP866's UTF-8 changed");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    checkSequences(input);
    checkInputLine(input);
    return 0;
}
