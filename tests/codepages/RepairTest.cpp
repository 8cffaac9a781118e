/*
 * Checks that text damaged by reading it in a wrong code page, once or twice and perhaps with a
 * key's conversion, can be recognised and undone. A chain describes the damage: damagedBy applies
 * it, RepairKernel undoes a chain it is given, and RepairDecision has to find the chain from the
 * bytes alone. Undone text is compared with the original encoded in the chain's source page. Other
 * tests hold the page tables against iconv and cover undamaged text, lost bytes, faults and input
 * cut into blocks, where the caller carries unconsumed bytes into the next call.
 */
#include "codepages/RepairDecision.h"

#include "support/RepairDamage.h"
#include "support/RepairSample.h"
#include "support/IconvOracle.h"
#include "codepages/CodePageCharacters.h"
#include "codepages/TextPlausibility.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qts {
namespace {

// The second slot stays empty, and the final 1 says how many of the two slots are in use.
constexpr RepairChain once(CodePage source, ReadingPage x, ConversionMode key = ConversionMode::None) {
    return {source, {WrongReading{x, key}, {}}, 1};
}
// The readings apply in the order given, x and then y, with no key's conversion at either step.
constexpr RepairChain twice(CodePage source, ReadingPage x, ReadingPage y) {
    return {source, {WrongReading{x}, WrongReading{y}}, 2};
}

TEST(RepairReadingPages, EveryByteAsIconvReadsIt) {
    for (const ReadingPage page : allReadingPages) {
        // UTF-32LE gives four bytes for a character, lowest first and with no byte order mark, so
        // the code point can be put together directly.
        IconvOracle read(std::string(readingPageName(page)).c_str(), "UTF-32LE");
        for (int b = 0; b < 256; ++b) {
            const std::uint8_t byte = static_cast<std::uint8_t>(b);
            const auto result = read.convert({&byte, 1});
            // Three bytes are enough because Unicode ends at 10FFFFh. In CP1251, C0h is А: it
            // arrives as 10 04 00 00, which makes 10h | 04h << 8 = 410h. A byte that iconv refuses
            // must be noCharacter in the table.
            const char32_t expected =
                result.converted ? static_cast<char32_t>(result.bytes[0] | result.bytes[1] << 8 | result.bytes[2] << 16)
                                 : noCharacter;
            EXPECT_EQ(readingCharacter(page, byte), expected) << readingPageName(page) << " byte " << b;
        }
    }
}

TEST(RepairChains, OneAndTwoReadings) {
    std::size_t one = 0, two = 0;
    // The conditional selects one of the two counters itself, and += then changes that one.
    for (const RepairChain& chain : repairChains()) (chain.count == 1 ? one : two) += 1;
    // These totals are exact, so a change to the set that repairChains() gives has to be matched
    // here.
    EXPECT_EQ(one, 57u);
    EXPECT_EQ(two, 577u);
    EXPECT_EQ(chainText(once(CodePage::Utf8, ReadingPage::Windows1251)), "UTF-8 read as CP1251");
    EXPECT_EQ(chainText(once(CodePage::Utf8, ReadingPage::Cp866, ConversionMode::DosToWin)),
              "UTF-8 read as CP866 and converted to CP1251 by F1");
    EXPECT_EQ(chainText(twice(CodePage::Utf8, ReadingPage::Windows1251, ReadingPage::Windows1251)),
              "UTF-8 read as CP1251, then read as CP1251");
}

// The damage users meet, each as it shows: the chain makes it, and undoing gives the word back.
TEST(RepairKernel, TheDamageUsersMeet) {
    struct Case {
        RepairChain chain;
        std::string word, shown;
    };
    // In the first case П is D0 9F in UTF-8, and CP1251 reads those bytes as Р and џ, the first
    // two characters shown.
    const Case cases[] = {
        {once(CodePage::Utf8, ReadingPage::Windows1251), "Привет", "РџСЂРёРІРµС‚"},
        {once(CodePage::Utf8, ReadingPage::Windows1252), "Съешь", "Ð¡ÑŠÐµÑˆÑŒ"},
        {once(CodePage::Utf8, ReadingPage::Cp866), "Привет", "╨Я╤А╨╕╨▓╨╡╤В"},
        {once(CodePage::Utf8, ReadingPage::Koi8R), "Привет", "п÷я─п╦п╡п╣я┌"},
        {once(CodePage::Windows1251, ReadingPage::Koi8R), "Съешь", "яЗЕЬЭ"},
        {twice(CodePage::Utf8, ReadingPage::Windows1251, ReadingPage::Windows1251), "Съ", "Р\u00a0РЋРЎР‰"},
    };
    for (const Case& c : cases) {
        const std::string damaged = damagedBy(c.chain, c.word);
        // The damage is held against a literal first, so an error in making it cannot be cancelled
        // out by a matching error in undoing it.
        EXPECT_EQ(damaged, c.shown) << chainText(c.chain);
        const RepairKernel kernel(c.chain);
        // The result is in the chain's source page, not necessarily UTF-8: the CP1251 case gives
        // "Съешь" back as five bytes.
        EXPECT_EQ(undoneInOnePiece(kernel, damaged), encodedIn(c.word, c.chain.source)) << chainText(c.chain);
    }
}

TEST(RepairDecision, FindsTheChainOfASentence) {
    const RepairChain chains[] = {
        once(CodePage::Utf8, ReadingPage::Windows1251),
        once(CodePage::Utf8, ReadingPage::Windows1252),
        once(CodePage::Utf8, ReadingPage::Cp866),
        once(CodePage::Utf8, ReadingPage::Koi8R),
        once(CodePage::Windows1251, ReadingPage::Koi8R),
        once(CodePage::Utf8, ReadingPage::Latin1),
        once(CodePage::Koi8R, ReadingPage::Windows1251, ConversionMode::WinToDos),
        twice(CodePage::Utf8, ReadingPage::Windows1251, ReadingPage::Windows1251),
        twice(CodePage::Cp866, ReadingPage::Windows1251, ReadingPage::Latin1),
    };
    // One object decides on all the chains in turn, so a text decided earlier must not sway a
    // later answer.
    RepairDecision decision;
    for (const RepairChain& chain : chains) {
        const std::string damaged = damagedBy(chain, everyLetterSentence);
        const auto verdict = decision.decide(bytesOf(damaged));
        // This has to be a fatal check, since the next line dereferences the verdict.
        ASSERT_TRUE(verdict) << chainText(chain);
        EXPECT_EQ(chainText(verdict->kernel->chain()), chainText(chain));
    }
}

TEST(RepairDecision, LeavesCleanTextInEveryPage) {
    RepairDecision decision;
    for (const CodePage page : {CodePage::Utf8, CodePage::Cp866, CodePage::Windows1251, CodePage::Koi8R,
                                CodePage::Iso88595, CodePage::MacCyrillic, CodePage::Koi8U, CodePage::Cp1125}) {
        // Here the text is only encoded, with no wrong reading applied, so any chain found would
        // be a false alarm.
        const std::string text = encodedIn(everyLetterSentence, page);
        const auto verdict = decision.decide(bytesOf(text));
        EXPECT_FALSE(verdict) << codePageName(page) << " taken for "
                              << (verdict ? chainText(verdict->kernel->chain()) : "");
    }
}

// CP1251 has no character for 98h, the second byte of И in UTF-8: it comes back all the same,
// as the only byte that can stand there. CP1252 lacks five, so с, э, я, А and Н cannot.
TEST(RepairKernel, WhatALostByteLeaves) {
    const RepairKernel cp1251(once(CodePage::Utf8, ReadingPage::Windows1251));
    UndoResult r;
    EXPECT_EQ(undoneInOnePiece(cp1251, damagedBy(cp1251.chain(), "Или"), &r), "Или");
    EXPECT_EQ(r.lost, 0u);
    const RepairKernel cp1252(once(CodePage::Utf8, ReadingPage::Windows1252));
    // с is D1 81 in UTF-8 and CP1252 has no character for 81h. The remaining D1h fits several
    // letters, so one "?" stands for the whole letter and counts as one loss.
    EXPECT_EQ(undoneInOnePiece(cp1252, damagedBy(cp1252.chain(), "Пусть тот"), &r), "Пу?ть тот");
    EXPECT_EQ(r.lost, 1u);
    std::vector<std::uint8_t> out(64);
    const std::string damaged = damagedBy(cp1252.chain(), "Пусть");
    // The last argument makes undo stop at the first lost character and report it as a fault,
    // where the calls above write "?" and go on.
    r = cp1252.undo(bytesOf(damaged), out, true, true);
    ASSERT_TRUE(r.fault);
    EXPECT_EQ(*r.fault, UndoFault::Lost);
    EXPECT_EQ(r.faultAt, 8u); // after Пу: four bytes each once damaged, two once undone
    EXPECT_EQ(r.produced, 4u);
}

// However a block cuts the damaged text, undoing block after block, carrying what a block
// leaves, gives the whole: a text long enough for the runs of whole characters, in blocks of
// any size.
TEST(RepairKernel, BlocksCutAnywhere) {
    std::string text;
    for (int i = 0; i < 8; ++i) text += everyLetterSentence + "\n";
    for (const RepairChain& chain : {once(CodePage::Utf8, ReadingPage::Windows1251),
                                     twice(CodePage::Utf8, ReadingPage::Cp866, ReadingPage::Windows1251),
                                     once(CodePage::Koi8R, ReadingPage::Iso88595)}) {
        const RepairKernel kernel(chain);
        const std::string damaged = damagedBy(chain, text);
        const std::string expected = encodedIn(text, chain.source);
        // Blocks of 1 to 39 bytes cut characters at many different places, while the larger ones
        // leave long stretches whole.
        std::vector<std::size_t> sizes{97, 1000, damaged.size()};
        for (std::size_t block = 1; block < 40; ++block) sizes.push_back(block);
        for (const std::size_t block : sizes) {
            std::string result, carried;
            // The bound is inclusive so that exactly one round is the last. Ten bytes in blocks of
            // 5 give rounds at 0, 5 and 10, the final one adding nothing but what was carried; in
            // blocks of 4 the round at 8 is the last.
            for (std::size_t at = 0; at <= damaged.size(); at += block) {
                const bool last = at + block > damaged.size();
                std::string in = carried + damaged.substr(at, block);
                // The output gets the size of the input, which relies on undoing never making
                // these texts longer.
                std::vector<std::uint8_t> out(in.size());
                const UndoResult r = kernel.undo(bytesOf(in), out, last, false);
                ASSERT_FALSE(r.fault) << block;
                result.append(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(r.produced));
                // Bytes past r.consumed were not undone yet, so they go in front of the next
                // block; dropping them would lose a character cut by the block's end.
                carried = in.substr(r.consumed);
            }
            EXPECT_EQ(result, expected) << chainText(chain) << ", blocks of " << block;
        }
    }
}

TEST(RepairKernel, BytesNoCharacterGivesAreAFault) {
    const RepairKernel kernel(once(CodePage::Utf8, ReadingPage::Windows1251));
    std::vector<std::uint8_t> out(16);
    const std::string text = "ab\xd0\x9f"; // П is no codeword: CP1251 read as UTF-8 never makes it
    const UndoResult r = kernel.undo(bytesOf(text), out, true, false);
    ASSERT_TRUE(r.fault);
    EXPECT_EQ(*r.fault, UndoFault::NotUndone);
    // The two ASCII letters pass unchanged, so the fault's offset in the input and the count of
    // bytes written are both 2.
    EXPECT_EQ(r.faultAt, 2u);
    EXPECT_EQ(r.produced, 2u);
}

} // namespace
} // namespace qts
