// Chains whose key's letter map sent two letters of the source page to one byte: the words
// choose between them.
#include "codepages/RepairKernel.h"

#include "support/RepairDamage.h"
#include "support/RepairSample.h"
#include "support/IconvOracle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qts {
namespace {

constexpr RepairChain once(CodePage source, ReadingPage x, ConversionMode key) {
    return {source, {WrongReading{x, key}, {}}, 1};
}

// Mac text read as Windows-1251 and converted to CP866 by F2: Mac's я (DFh) is Windows' Я,
// which F2 makes CP866's 9Fh, Mac's own Я: both end as 9Fh, and so do ten more pairs.
constexpr RepairChain macAsWindowsByF2 = once(CodePage::MacCyrillic, ReadingPage::Windows1251, ConversionMode::WinToDos);

const std::string sentence = "Мороз и солнце; день чудесный! Ещё ты дремлешь, друг прелестный, пора, красавица, "
                             "проснись. Съешь же ещё этих мягких французских булок, да выпей чаю.";

TEST(RepairWordChoice, AnAmbiguousChainsSentenceComesBack) {
    for (const RepairChain& chain : {macAsWindowsByF2, once(CodePage::Koi8R, ReadingPage::Cp866, ConversionMode::DosToWin),
                                     once(CodePage::Iso88595, ReadingPage::Windows1251, ConversionMode::WinToDos)}) {
        const RepairKernel kernel(chain);
        ASSERT_TRUE(kernel.choosesWords()) << chainText(chain);
        EXPECT_EQ(undoneWhole(kernel, damagedBy(chain, sentence)), encodedIn(sentence, chain.source)) << chainText(chain);
    }
}

// A word of thousands of letters that each may be two: undone whole, in bounded work, into
// letters that the chain turns back into the damaged text.
TEST(RepairWordChoice, ALongWordOfAmbiguousLetters) {
    const RepairKernel kernel(macAsWindowsByF2);
    std::string word;
    for (int i = 0; i < 3000; ++i) word += "яЯ";
    const std::string damaged = damagedBy(macAsWindowsByF2, word + " ");
    const std::string result = undoneWhole(kernel, damaged);
    ASSERT_EQ(result.size(), damaged.size());
    const auto read = IconvOracle(CodePage::MacCyrillic, CodePage::Utf8).convertText(result);
    ASSERT_TRUE(read);
    EXPECT_EQ(damagedBy(macAsWindowsByF2, *read), damaged);
}

// A block that ends inside a word leaves the word for the next one, so the words choose as in
// one piece, however the blocks cut the text.
// Neighbours choose together, and with the word before: a block carries what their choice
// still depends on.
TEST(RepairWordChoice, BlocksCutAnywhere) {
    const std::string neighbours = "Как ты думаешь, что ты будешь делать в жизни и на работе, когда вы будете "
                                   "готовы? Он сказал, что они не будут ждать тебя у двери дома.";
    for (const auto& [chain, line] : {std::pair{macAsWindowsByF2, sentence},
                                      std::pair{once(CodePage::Cp866, ReadingPage::Windows1251, ConversionMode::WinToDos), neighbours}}) {
    const RepairKernel kernel(chain);
    std::string text;
    for (int i = 0; i < 4; ++i) text += line + (i % 2 == 0 ? "\n" : "  ");
    const std::string damaged = damagedBy(chain, text);
    const std::string whole = undoneWhole(kernel, damaged);
    for (std::size_t block = 1; block < 70; ++block) {
        std::string result, carried;
        for (std::size_t at = 0; at <= damaged.size(); at += block) {
            const bool last = at + block > damaged.size();
            std::string in = carried + damaged.substr(at, block);
            std::vector<std::uint8_t> out(in.size());
            const UndoResult r = kernel.undo(bytesOf(in), out, last, false);
            ASSERT_FALSE(r.fault) << block;
            ASSERT_LE(in.size() - r.consumed, RepairKernel::wordCarry) << block;
            result.append(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(r.produced));
            carried = in.substr(r.consumed);
        }
        EXPECT_EQ(result, whole) << "blocks of " << block << " " << chainText(chain);
    }
    }
}

// Words whose letters the letter model weighs alike in both readings ("твоим" and "ввоим",
// "фоновом" and "доновом", and it prefers "потворяющемся"): the forms of the language tell them
// apart.
TEST(RepairWordChoice, KnownWordFormsWinOverLikeLetters) {
    const std::string text = "Программа работает в фоновом режиме и ищет строки в повторяющемся тексте, "
                             "как я говорил твоим друзьям.";
    for (const RepairChain& chain : {once(CodePage::Cp866, ReadingPage::Windows1251, ConversionMode::WinToDos),
                                     once(CodePage::Iso88595, ReadingPage::Cp866, ConversionMode::DosToKoi8)}) {
        RepairKernel kernel(chain);
        ASSERT_TRUE(kernel.choosesWords()) << chainText(chain);
        // As the decision tells it ("тексте" is Russian, "тексту" Ukrainian).
        kernel.setWordLanguage(Language::Russian);
        EXPECT_EQ(undoneWhole(kernel, damagedBy(chain, text)), encodedIn(text, chain.source)) << chainText(chain);
    }
}

// CP1251 read as CP866 and converted by F1 makes ж and ц one byte: "же" is a frequent Russian
// word and "це" a frequent Ukrainian one. Told the language, the words choose in it.
TEST(RepairWordChoice, WordsChooseInTheLanguageOfTheText) {
    RepairKernel kernel(once(CodePage::Windows1251, ReadingPage::Cp866, ConversionMode::DosToWin));
    ASSERT_TRUE(kernel.choosesWords());
    const std::string russian = "Он же сказал, что придёт.";
    const std::string ukrainian = "Це не те, що він казав.";
    kernel.setWordLanguage(Language::Russian);
    EXPECT_EQ(undoneWhole(kernel, damagedBy(kernel.chain(), russian)), encodedIn(russian, CodePage::Windows1251));
    kernel.setWordLanguage(Language::Ukrainian);
    EXPECT_EQ(undoneWhole(kernel, damagedBy(kernel.chain(), ukrainian)), encodedIn(ukrainian, CodePage::Windows1251));
}

// A capital the letter model would take, in a sentence that goes on ("ты, Не" is "ты, не"),
// or a small one where a sentence starts: the signs before the word tell.
TEST(RepairWordChoice, TheSignsBeforeAWordWeighItsCapital) {
    const RepairChain chain = once(CodePage::MacCyrillic, ReadingPage::Koi8R, ConversionMode::Koi8ToDos);
    const RepairKernel kernel(chain);
    ASSERT_TRUE(kernel.choosesWords());
    const std::string text = "Он сказал, для того ли. Для чего же дети.";
    EXPECT_EQ(undoneWhole(kernel, damagedBy(chain, text)), encodedIn(text, chain.source));
}

// CP866 read as CP1251 and converted by F2 makes т and в one byte: "вы" is the commoner word
// alone, but "ты думаешь", "ты будешь" are written so and "вы думаешь" never.
TEST(RepairWordChoice, NeighboursTellFormsApart) {
    const RepairChain chain = once(CodePage::Cp866, ReadingPage::Windows1251, ConversionMode::WinToDos);
    RepairKernel kernel(chain);
    ASSERT_TRUE(kernel.choosesWords());
    kernel.setWordLanguage(Language::Russian);
    const std::string text = "Как ты думаешь, что ты будешь делать?";
    EXPECT_EQ(undoneWhole(kernel, damagedBy(chain, text)), encodedIn(text, chain.source));
}

// A text that ends inside a word ("кото", of "который"): the letters are weighed by how many
// words begin with them, not as a word of their own.
TEST(RepairWordChoice, AWordTheEndCutIsWeighedByTheWordsItMayBegin) {
    const RepairChain chain = once(CodePage::Cp866, ReadingPage::Windows1251, ConversionMode::WinToDos);
    RepairKernel kernel(chain);
    kernel.setWordLanguage(Language::Russian);
    const std::string text = "Это было давно. Он сказал, кото";
    EXPECT_EQ(undoneWhole(kernel, damagedBy(chain, text)), encodedIn(text, chain.source));
    // Letters that begin no word are weighed as letters, not at the cost of a beginning none
    // has ("РНЛС" for "тому" through Mac as KOI8-R by F4).
    const RepairChain mac = once(CodePage::MacCyrillic, ReadingPage::Koi8R, ConversionMode::Koi8ToDos);
    const std::string ending = "Женщина достается тому";
    EXPECT_EQ(undoneWhole(RepairKernel(mac), damagedBy(mac, ending)), encodedIn(ending, mac.source));
}

// Long words whose right letters the letter model lets go of early ("соотредствующего",
// "интивидеальная" through ISO-8859-5 as CP866 by F3): their first letters begin no word.
TEST(RepairWordChoice, TheBeamKeepsBeginningsOfWords) {
    const RepairChain chain = once(CodePage::Iso88595, ReadingPage::Cp866, ConversionMode::DosToKoi8);
    RepairKernel kernel(chain);
    kernel.setWordLanguage(Language::Russian);
    const std::string text = "Содержимое соответствующего файла и индивидуальная работа.";
    EXPECT_EQ(undoneWhole(kernel, damagedBy(chain, text)), encodedIn(text, chain.source));
}

// After the end of a sentence and a line end, or a dash that starts a line, a capital is
// likely ("с пришёл", "- если" through Mac as KOI8-R by F4).
TEST(RepairWordChoice, ALineAfterASentenceOrADashStartsWithACapital) {
    const RepairChain chain = once(CodePage::MacCyrillic, ReadingPage::Koi8R, ConversionMode::Koi8ToDos);
    const RepairKernel kernel(chain);
    const std::string text = "Конец строки.\nЯ пришёл домой.\n- Если так, то да.";
    EXPECT_EQ(undoneWhole(kernel, damagedBy(chain, text)), encodedIn(text, chain.source));
}

TEST(RepairWordChoice, ChainsThatKeepEveryLetterApartDoNotChoose) {
    EXPECT_FALSE(RepairKernel(RepairChain{CodePage::Utf8, {WrongReading{ReadingPage::Windows1251}, {}}, 1}).choosesWords());
    EXPECT_FALSE(RepairKernel(RepairChain{CodePage::Windows1251, {WrongReading{ReadingPage::Koi8R}, {}}, 1}).choosesWords());
}

} // namespace
} // namespace qts
