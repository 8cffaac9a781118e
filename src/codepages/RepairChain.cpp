/*
 * Builds the list of wrong-decoding histories that repair tries and puts a chain into words.
 * Readings possible from a page are worked out first; one-step chains come from each source page,
 * and two-step chains extend them from the page the first step leaves its text in. The list is
 * made once and shared, and its indexes name chains elsewhere, so its order must not change while
 * it is in use.
 */
#include "codepages/RepairChain.h"

#include "codepages/CodePageCharacters.h"
#include "codepages/CodePageNames.h"
#include "codepages/ModeTranslation.h"

namespace qts {

namespace {

// glibc's table of Windows-1252 above 7Fh; ISO-8859-1 is the first 256 code points.
constexpr std::array<char32_t, 32> windows1252Row8and9{
    U'\u20AC', noCharacter, U'\u201A', U'\u0192', U'\u201E', U'\u2026', U'\u2020', U'\u2021',
    U'\u02C6', U'\u2030', U'\u0160', U'\u2039', U'\u0152', noCharacter, U'\u017D', noCharacter,
    noCharacter, U'\u2018', U'\u2019', U'\u201C', U'\u201D', U'\u2022', U'\u2013', U'\u2014',
    U'\u02DC', U'\u2122', U'\u0161', U'\u203A', U'\u0153', noCharacter, U'\u017E', U'\u0178',
};

std::vector<WrongReading> readingsOf(CodePage page) {
    std::vector<WrongReading> readings;
    // The Western pages have no program page, and an empty optional differs from every page, so
    // they are kept for any source.
    for (const ReadingPage x : allReadingPages)
        if (programPage(x) != page) readings.push_back({x, ConversionMode::None});
    for (int key = 1; key <= conversionModeCount; ++key) {
        const ConversionMode mode = conversionModeForKey(key);
        const CodePage x = sourceCodePage(mode);
        // Text in CP866 thus gets no reading by a key that converts from CP866; only keys that
        // start from another page are paired with it.
        if (x == page) continue;
        for (const ReadingPage reading : allReadingPages)
            if (programPage(reading) == x) readings.push_back({reading, mode});
    }
    return readings;
}

std::string readingText(const WrongReading& reading) {
    std::string text = "read as " + std::string(readingPageName(reading.readAs));
    // The mode's own value is printed as the key number, so the two must stay equal.
    if (reading.savedWith != ConversionMode::None)
        text += " and converted to " + std::string(codePageName(targetCodePage(reading.savedWith))) + " by F" +
                std::to_string(static_cast<int>(reading.savedWith));
    return text;
}

} // namespace

std::string_view readingPageName(ReadingPage page) noexcept {
    switch (page) {
    case ReadingPage::Latin1: return "ISO-8859-1";
    case ReadingPage::Windows1252: return "CP1252";
    // Dereferences unchecked: a reading page without a program page needs its own case above.
    default: return codePageName(*programPage(page));
    }
}

char32_t readingCharacter(ReadingPage page, std::uint8_t byte) noexcept {
    if (const auto own = programPage(page)) return characterOf(*own, byte);
    // Only 80h to 9Fh differ from Latin-1: 95h takes entry 21, the bullet, while E9h falls through
    // to U+00E9.
    if (page == ReadingPage::Windows1252 && byte >= 0x80 && byte < 0xA0) return windows1252Row8and9[byte - 0x80];
    return char32_t{byte};
}

std::optional<CodePage> programPage(ReadingPage page) noexcept {
    switch (page) {
    case ReadingPage::Cp866: return CodePage::Cp866;
    case ReadingPage::Windows1251: return CodePage::Windows1251;
    case ReadingPage::Koi8R: return CodePage::Koi8R;
    case ReadingPage::Iso88595: return CodePage::Iso88595;
    case ReadingPage::MacCyrillic: return CodePage::MacCyrillic;
    case ReadingPage::Latin1:
    case ReadingPage::Windows1252: break;
    }
    return std::nullopt;
}

CodePage RepairChain::resultPage() const noexcept {
    // Needs a count of 1 or 2; zero would index before the array.
    const ConversionMode last = readings[count - 1].savedWith;
    return last == ConversionMode::None ? CodePage::Utf8 : targetCodePage(last);
}

const std::vector<RepairChain>& repairChains() {
    static const std::vector<RepairChain> chains = [] {
        std::vector<RepairChain> one;
        for (const CodePage source : {CodePage::Utf8, CodePage::Cp866, CodePage::Windows1251, CodePage::Koi8R,
                                      CodePage::Iso88595, CodePage::MacCyrillic})
            for (const WrongReading& reading : readingsOf(source)) one.push_back({source, {reading, {}}, 1});
        // A copy, so that appending to it cannot invalidate the loop over the one-step chains.
        std::vector<RepairChain> all = one;
        for (const RepairChain& first : one)
            for (const WrongReading& reading : readingsOf(first.resultPage()))
                all.push_back({first.source, {first.readings[0], reading}, 2});
        return all;
    }();
    return chains;
}

std::string chainText(const RepairChain& chain) {
    std::string text = std::string(codePageName(chain.source)) + " " + readingText(chain.readings[0]);
    // With one reading the second slot is filler, which would print as a reading in CP866.
    if (chain.count == 2) text += ", then " + readingText(chain.readings[1]);
    return text;
}

} // namespace qts
