// Holds the key decoder to its promise that no byte is lost or invented, on any input:
// - the units cover the input exactly: lengths of at least 1 that add up to its size,
//   also when the quiet elapses after any byte;
// - how the input is split into reads does not change the units;
// - a unit that begins with a byte below 80h other than ESC is that byte alone (so the bytes
//   after the ESC of a sequence cut short come out one by one), and a printable one is itself;
// - an ESC alone is Esc; only a sequence or a string of three bytes or more is ignored;
// - a unit that begins with a byte of 80h or more is one UTF-8 character (at most 4 bytes),
//   or one byte of a single-byte page, and, when taken, never a control code;
// - only F1 to F12 are named as function keys, and they are keys of the extended set.
#include "platform/KeyDecoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

using qts::DecodedKey;
using qts::KeyDecoder;

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "KeyDecoderFuzz: %s\n", what);
    std::abort();
}

std::vector<DecodedKey> decodeInReads(std::span<const std::uint8_t> input,
                                      std::span<const std::size_t> readSizes,
                                      qts::CodePage page = qts::CodePage::Utf8) {
    KeyDecoder decoder(page);
    std::vector<DecodedKey> out;
    std::size_t at = 0;
    for (std::size_t i = 0; at < input.size(); ++i) {
        const std::size_t n = std::min(readSizes[i % readSizes.size()], input.size() - at);
        decoder.feed(input.subspan(at, n), out);
        at += n;
    }
    decoder.quietElapsed(out);
    require(!decoder.holding(), "bytes held after the quiet");
    return out;
}

std::size_t coveredBytes(const std::vector<DecodedKey>& units) {
    std::size_t total = 0;
    for (const auto& u : units) {
        require(u.length >= 1, "a unit of no bytes");
        total += u.length;
    }
    return total;
}

void checkUnits(std::span<const std::uint8_t> input, const std::vector<DecodedKey>& units) {
    std::size_t at = 0;
    for (const auto& u : units) {
        const std::uint8_t first = input[at];
        if (first < 0x80 && first != 0x1B) {
            require(u.length == 1, "a plain byte merged into a longer unit");
            require(u.kind == DecodedKey::Kind::stroke, "a plain byte refused");
            if (first >= 0x20 && first <= 0x7E) {
                require(u.stroke.charCode == first, "a printable byte changed");
            }
        }
        if (first == 0x1B && u.length == 1) {
            require(u.kind == DecodedKey::Kind::stroke && u.stroke.charCode == 0x1B,
                    "an ESC on its own that is not Esc");
        }
        if (u.kind == DecodedKey::Kind::ignored) {
            require(first == 0x1B && u.length > 2, "an ignored unit that is no sequence");
        }
        if (first >= 0x80) {
            require(u.length <= 4, "a UTF-8 unit longer than a character");
            if (u.kind == DecodedKey::Kind::stroke) {
                require(u.stroke.charCode >= 0x20, "a character typed as a control code");
            }
        }
        require(u.functionKey >= 0 && u.functionKey <= 12, "a function key beyond F12");
        if (u.functionKey != 0) require(u.stroke.charCode == 0, "a function key with a character");
        at += u.length;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);

    static constexpr std::size_t whole[] = {SIZE_MAX};
    const auto units = decodeInReads(input, whole);
    require(coveredBytes(units) == size, "units do not cover the input");
    checkUnits(input, units);

    static constexpr std::size_t single[] = {1};
    require(decodeInReads(input, single) == units, "byte-by-byte reads decode differently");
    std::vector<std::size_t> uneven;
    for (std::size_t i = 0; i < 8; ++i) uneven.push_back(1 + (size > i ? data[i] % 13 : i));
    require(decodeInReads(input, uneven) == units, "uneven reads decode differently");

    // A terminal of a single-byte page: its units keep the same promises.
    for (const auto page : {qts::CodePage::Koi8R, qts::CodePage::Windows1251, qts::CodePage::Cp866}) {
        const auto inPage = decodeInReads(input, whole, page);
        require(coveredBytes(inPage) == size, "units of a single-byte page do not cover the input");
        checkUnits(input, inPage);
        require(decodeInReads(input, single, page) == inPage,
                "byte-by-byte reads of a single-byte page decode differently");
    }

    // The quiet after any byte changes what the bytes mean, never how many are covered.
    KeyDecoder decoder;
    std::vector<DecodedKey> out;
    for (std::size_t i = 0; i < size; ++i) {
        decoder.feed(input.subspan(i, 1), out);
        if (i == 0 || data[i - 1] % 3 == 0) decoder.quietElapsed(out);
    }
    decoder.quietElapsed(out);
    require(coveredBytes(out) == size, "units do not cover the input with quiet pauses");

    // Printable ASCII passes through one byte to one character.
    std::vector<std::uint8_t> printable;
    for (std::uint8_t b : input) {
        if (b >= 0x20 && b <= 0x7E) printable.push_back(b);
    }
    const auto typed = decodeInReads(printable, single);
    require(typed.size() == printable.size(), "printable bytes merged or split");
    for (std::size_t i = 0; i < typed.size(); ++i) {
        require(typed[i].stroke.charCode == printable[i], "a printable byte changed");
    }
    return 0;
}
