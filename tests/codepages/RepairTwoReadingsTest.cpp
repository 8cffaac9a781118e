#include "codepages/RepairDecision.h"

#include "support/RepairDamage.h"
#include "support/RepairSample.h"
#include "support/IconvOracle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qts {
namespace {

constexpr RepairChain chainOf(CodePage source, WrongReading first, WrongReading second) {
    return {source, {first, second}, 2};
}

// Chains from a single-byte page whose second reading lost bytes (CP1252 has no character for
// 81h, 8Dh, 8Fh, 90h, 9Dh; CP1251 none for 98h): their lost characters aside, the text comes
// back, and the decision finds them.
TEST(RepairTwoReadings, ChainsFromASingleBytePageThatLostBytes) {
    const RepairChain chains[] = {
        chainOf(CodePage::Windows1251, {ReadingPage::Cp866}, {ReadingPage::Windows1252}),
        chainOf(CodePage::Iso88595, {ReadingPage::Koi8R}, {ReadingPage::Windows1252}),
        chainOf(CodePage::MacCyrillic, {ReadingPage::Cp866}, {ReadingPage::Windows1252}),
        chainOf(CodePage::Koi8R, {ReadingPage::Latin1}, {ReadingPage::Windows1252}),
    };
    RepairDecision decision;
    for (const RepairChain& chain : chains) {
        const std::string damaged = damagedBy(chain, everyLetterSentence);
        UndoResult r;
        const std::string back = undoneInOnePiece(RepairKernel(chain), damaged, &r);
        ASSERT_GT(r.lost, 0u) << chainText(chain);
        const auto verdict = decision.decide(bytesOf(damaged));
        ASSERT_TRUE(verdict) << chainText(chain);
        EXPECT_EQ(chainText(verdict->kernel->chain()), chainText(chain));
        EXPECT_EQ(verdict->lost, r.lost) << chainText(chain);
    }
}

// From UTF-8 through F4 (KOI8-R's я and п, which D1h and D0h are read as, become CP866's EFh
// and AFh, the bytes of two continuations too) and CP1252, which has no character for 81h: с
// (D1h 81h) is lost, and the character after it is still a character of its own, not one
// more continuation of the lost one.
TEST(RepairTwoReadings, ALostContinuationEndsItsCharacter) {
    const RepairKernel kernel(
        chainOf(CodePage::Utf8, {ReadingPage::Koi8R, ConversionMode::Koi8ToDos}, {ReadingPage::Windows1252}));
    UndoResult r;
    EXPECT_EQ(undoneInOnePiece(kernel, damagedBy(kernel.chain(), "всегда расскажет"), &r), "в?егда ра??кажет");
    EXPECT_EQ(r.lost, 3u);
}

// From UTF-8 through two keys, two bytes of UTF-8 may end as one: D0h and D1h (KOI8-R's п and
// я, CP866's AFh and EFh after F4, which CP1251 reads as Ї and п, and F2 sends п back to AFh), or
// the continuations B8h and 9Fh (CP866's ╕ and, through F3, Я; read as CP866, ╕ and ё, which F1
// sends to B8h). The letters before it tell which character it was; the decision then finds
// the chain that made the text, not one that makes the same bytes of a less likely one.
TEST(RepairTwoReadings, KeysThatSentTwoBytesOfUtf8ToOne) {
    const RepairChain chains[] = {
        chainOf(CodePage::Utf8, {ReadingPage::Koi8R, ConversionMode::Koi8ToDos},
                {ReadingPage::Windows1251, ConversionMode::WinToDos}),
        chainOf(CodePage::Utf8, {ReadingPage::Cp866, ConversionMode::DosToKoi8},
                {ReadingPage::Cp866, ConversionMode::DosToWin}),
        chainOf(CodePage::Utf8, {ReadingPage::Windows1251, ConversionMode::WinToDos},
                {ReadingPage::Koi8R, ConversionMode::Koi8ToDos}),
    };
    RepairDecision decision;
    for (const RepairChain& chain : chains) {
        const RepairKernel kernel(chain);
        const std::string damaged = damagedBy(chain, everyLetterSentence);
        EXPECT_EQ(undoneInOnePiece(kernel, damaged), everyLetterSentence) << chainText(chain);
        const auto verdict = decision.decide(bytesOf(damaged));
        ASSERT_TRUE(verdict) << chainText(chain);
        EXPECT_EQ(chainText(verdict->kernel->chain()), chainText(chain));
    }
}

// From UTF-8 through F2 (CP1251's Р, which D0h is read as, becomes CP866's 90h) and CP1252,
// which has no character for 90h: the start of most Cyrillic letters is lost and written "?",
// as a question mark in the text is. A question mark the continuation of a letter follows is
// the lost start; one before the start of a character is the question mark.
TEST(RepairTwoReadings, ALostStartBesideAQuestionMark) {
    const RepairChain chain =
        chainOf(CodePage::Utf8, {ReadingPage::Windows1251, ConversionMode::WinToDos}, {ReadingPage::Windows1252});
    const RepairKernel kernel(chain);
    const std::string text = "всегда кто-нибудь? Да, расскажет?";
    const std::string damaged = damagedBy(chain, text);
    UndoResult r;
    const std::string back = undoneInOnePiece(kernel, damaged, &r);
    ASSERT_FALSE(r.fault) << "at " << r.faultAt;
    // Every letter from а to п (D0h) is lost, and с (its continuation 81h); the signs stay.
    EXPECT_EQ(back, "?????? ?т?-???у?ь? ??, р???????т?");
    EXPECT_EQ(r.lost, 21u);
    RepairDecision decision;
    const auto verdict = decision.decide(bytesOf(damagedBy(chain, everyLetterSentence)));
    ASSERT_TRUE(verdict);
    EXPECT_EQ(chainText(verdict->kernel->chain()), chainText(chain));
}

// ISO-8859-5 read as CP1251 and CP1251 read as ISO-8859-5, each then read as CP866, make the
// same bytes of a text in small letters and of it in capitals; the letter model weighs these
// capitals a little lighter. The text in small letters is taken: far more text is written so.
TEST(RepairTwoReadings, OfTheSameLettersTheTextInSmallLetters) {
    const RepairChain chain = chainOf(CodePage::Iso88595, {ReadingPage::Windows1251}, {ReadingPage::Cp866});
    const RepairChain capitals = chainOf(CodePage::Windows1251, {ReadingPage::Iso88595}, {ReadingPage::Cp866});
    const std::string text = "воздействия на чувственность, чт";
    const std::string damaged = damagedBy(chain, text);
    ASSERT_EQ(damagedBy(capitals, "ВОЗДЕЙСТВИЯ НА ЧУВСТВЕННОСТЬ, ЧТ"), damaged);
    RepairDecision decision;
    const auto verdict = decision.decide(bytesOf(damaged));
    ASSERT_TRUE(verdict);
    EXPECT_EQ(chainText(verdict->kernel->chain()), chainText(chain));
}

} // namespace
} // namespace qts
