#pragma once

#include "codepages/CodePage.h"
#include "codepages/ConversionMode.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qts {

// The pages a text may be read as by mistake: the single-byte Cyrillic pages of the chains,
// and the Western pages of Unix and Windows, which the program does not convert to or from.
enum class ReadingPage : std::uint8_t { Cp866, Windows1251, Koi8R, Iso88595, MacCyrillic, Latin1, Windows1252 };

inline constexpr std::array<ReadingPage, 7> allReadingPages{
    ReadingPage::Cp866,       ReadingPage::Windows1251, ReadingPage::Koi8R,      ReadingPage::Iso88595,
    ReadingPage::MacCyrillic, ReadingPage::Latin1,      ReadingPage::Windows1252};

// iconv's name of the page: "CP866", ..., "ISO-8859-1", "CP1252".
std::string_view readingPageName(ReadingPage page) noexcept;

// The character the page reads `byte` as; noCharacter where it has none (98h of CP1251;
// 81h, 8Dh, 8Fh, 90h and 9Dh of CP1252), which a reading writes as "?".
char32_t readingCharacter(ReadingPage page, std::uint8_t byte) noexcept;

// The program's page of the same table, if it has one.
std::optional<CodePage> programPage(ReadingPage page) noexcept;

// "Read as X, saved as Y": the bytes decoded with X's table, and the characters written in
// UTF-8, or the bytes passed through the letter map of a function key of the interactive
// program (whose source page is X), which moves the Russian letters only.
struct WrongReading {
    ReadingPage readAs;
    ConversionMode savedWith = ConversionMode::None; // None: saved as UTF-8
    bool operator==(const WrongReading&) const = default;
};

// The wrong readings a text in `source` went through, one or two, in the order they
// happened.
struct RepairChain {
    CodePage source; // UTF-8 or one of the single-byte Cyrillic pages of the readings
    std::array<WrongReading, 2> readings{};
    std::uint8_t count = 1;

    // The page the damaged text is in: UTF-8, or the target page of the last key.
    CodePage resultPage() const noexcept;
    bool operator==(const RepairChain&) const = default;
};

// Every chain repair tries, one reading before two: a reading never reads bytes as the page
// they are in, and a key's source page is the page read as.
const std::vector<RepairChain>& repairChains();

// The chain in words, as the command line says what it undid: "UTF-8 read as CP1251",
// "UTF-8 read as CP866 and converted to CP1251 by F1", "UTF-8 read as CP1251, then read as
// CP1251".
std::string chainText(const RepairChain& chain);

} // namespace qts
