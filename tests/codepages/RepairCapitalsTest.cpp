// Chains whose key's letter map sent a capital and another letter (or a sign) of the source page
// to one byte: the initials of names, a line that a dash starts, and a small letter that the
// chain turned into a capital inside a word come back as the text had them.
#include "codepages/RepairDecision.h"
#include "codepages/RepairKernel.h"

#include "support/RepairDamage.h"
#include "support/RepairSample.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qts {
namespace {

constexpr RepairChain once(CodePage source, ReadingPage x, ConversionMode key) {
    return {source, {WrongReading{x, key}, {}}, 1};
}

// CP866 read as KOI8-R and converted by F4: "А" and "с", "Б" and "т", "Д" and "ф", "Я" and "ё"
// share a byte.
constexpr RepairChain cp866AsKoi8ByF4 = once(CodePage::Cp866, ReadingPage::Koi8R, ConversionMode::Koi8ToDos);
// KOI8-R read as CP866 and converted by F3: the same pairs, the other way round.
constexpr RepairChain koi8AsCp866ByF3 = once(CodePage::Koi8R, ReadingPage::Cp866, ConversionMode::DosToKoi8);
// CP1251 read as CP866 and converted by F3: "П" and "®", "Я" and "к".
constexpr RepairChain cp1251AsCp866ByF3 = once(CodePage::Windows1251, ReadingPage::Cp866, ConversionMode::DosToKoi8);
// Mac text read as KOI8-R and converted by F4: "Д" and "д", "Е" and "е" share a byte.
constexpr RepairChain macAsKoi8ByF4 = once(CodePage::MacCyrillic, ReadingPage::Koi8R, ConversionMode::Koi8ToDos);
// Mac text read as CP1251 and converted by F2: "Я" and "я" share a byte, all else stays.
constexpr RepairChain macAsWindowsByF2 = once(CodePage::MacCyrillic, ReadingPage::Windows1251, ConversionMode::WinToDos);

// Undone in blocks of `block` damaged bytes, each carrying what the kernel leaves for the next.
std::string undoneInBlocks(const RepairKernel& kernel, const std::string& damaged, std::size_t block) {
    std::string result, carried;
    for (std::size_t at = 0; at <= damaged.size(); at += block) {
        const bool last = at + block > damaged.size();
        const std::string in = carried + damaged.substr(at, block);
        std::vector<std::uint8_t> out(in.size());
        const UndoResult r = kernel.undo(bytesOf(in), out, last, false);
        EXPECT_FALSE(r.fault) << block;
        EXPECT_LE(in.size() - r.consumed, RepairKernel::wordCarry) << block;
        result.append(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(r.produced));
        carried = in.substr(r.consumed);
    }
    return result;
}

// A letter alone before a full stop and a capital is an initial: a capital, though a small
// letter ("с", "т", "ф") or a sign ("®", "№") of the same byte makes a likelier word alone.
TEST(RepairCapitals, InitialsAreCapitals) {
    const struct {
        RepairChain chain;
        std::string text;
    } cases[] = {
        {cp866AsKoi8ByF4, "человека, а возвышает его.\n -- А.С. Пушкин\nЧтобы отдать себя"},
        {cp866AsKoi8ByF4, "Д.Джебран\nЖенщина достается тому"},
        {cp866AsKoi8ByF4, "Не падай духом: ушибешься!\n -- Э.Кроткий\nПостоянные колебания"},
        {koi8AsCp866ByF3, "одна целует, другая подставляет щеку.\n -- А. Карр\nВ"},
        {koi8AsCp866ByF3, "Избегать трагедии - важней.\n -- Б. Шоу"},
        {cp1251AsCp866ByF3, "красоту.\n -- П.Мантегацца\nПлачь перед богом, смейся перед людьми."},
        {cp1251AsCp866ByF3, "хотя она ему и не нравилась.\n -- Я. Ипохорская\nТы можешь спастись"},
        {macAsKoi8ByF4, "там, где нельзя ожидать.\n -- Р.Стивенсон\nЖизнь питает книги"},
    };
    for (const auto& c : cases) {
        RepairKernel kernel(c.chain);
        ASSERT_TRUE(kernel.choosesWords()) << chainText(c.chain);
        kernel.setWordLanguage(Language::Russian);
        EXPECT_EQ(undoneWhole(kernel, damagedBy(c.chain, c.text)), encodedIn(c.text, c.chain.source)) << chainText(c.chain);
    }
}

// A letter alone before a full stop and a small letter stays small: "т.е.", "и т.д.", "т. п.".
TEST(RepairCapitals, AbbreviationsInSmallLettersStaySmall) {
    const std::string text = "Он пришёл домой, то есть т.е. так и т.д. и т. п. и всё. Потом ушёл.";
    for (const RepairChain& chain : {cp866AsKoi8ByF4, koi8AsCp866ByF3}) {
        RepairKernel kernel(chain);
        kernel.setWordLanguage(Language::Russian);
        EXPECT_EQ(undoneWhole(kernel, damagedBy(chain, text)), encodedIn(text, chain.source)) << chainText(chain);
    }
}

// The choice of an initial waits for the letter after its full stop: a block that ends after
// "А." or "А. " carries it, so the initials choose as in one piece.
TEST(RepairCapitals, BlocksCutAnywhereAroundInitials) {
    std::string text;
    for (int i = 0; i < 3; ++i) text += "стихи писали и Пушкин, А.С. Пушкин, и Блок, А. Блок, т.е. поэты.\n";
    RepairKernel kernel(cp866AsKoi8ByF4);
    kernel.setWordLanguage(Language::Russian);
    const std::string damaged = damagedBy(cp866AsKoi8ByF4, text);
    const std::string whole = undoneWhole(kernel, damaged);
    EXPECT_EQ(whole, encodedIn(text, CodePage::Cp866));
    for (std::size_t block = 1; block < 70; ++block)
        EXPECT_EQ(undoneInBlocks(kernel, damaged, block), whole) << "blocks of " << block;
}

// A dash of two hyphens that starts a line starts a sentence (the name under a quotation), as
// one of one hyphen does: "Дженнифер", not "дженнифер", where Д and д share a byte.
TEST(RepairCapitals, ADashOfTwoHyphensStartsALine) {
    const std::string text = "в современной культуре.\n -- Дженнифер Спенсер\n-- Евгений Онегин";
    RepairKernel kernel(macAsKoi8ByF4);
    kernel.setWordLanguage(Language::Russian);
    EXPECT_EQ(undoneWhole(kernel, damagedBy(macAsKoi8ByF4, text)), encodedIn(text, CodePage::MacCyrillic));
}

// Mac text read as KOI8-R and converted by F4 makes "об" and "НА", "Не" and "НЕ" one pair of
// bytes: a word all in capitals is about e^4 times rarer than in small letters (the tuning
// part's short words), so a frequent form in capitals does not win over a rarer one in small
// letters, nor over its own capitalised form.
TEST(RepairCapitals, AWordInCapitalsIsRarerThanItsLetters) {
    for (const std::string text : {"груди и менструация, они говорят об\nэтом.", "-l, --logical 4 Не показувати рядки."}) {
        const RepairKernel kernel(macAsKoi8ByF4);
        EXPECT_EQ(undoneWhole(kernel, damagedBy(macAsKoi8ByF4, text)), encodedIn(text, CodePage::MacCyrillic)) << text;
    }
}

// Mac text read as CP1251 and converted by F2 reads as CP866 but for "я", which it makes "Я":
// "длЯ", "нельзЯ" inside words, which the text as it stands pays for as the chain's text
// would, so the chain is found.
TEST(RepairCapitals, ACapitalInsideAWordCostsTheTextAsItStands) {
    const std::string text = "следит за ходом беседы, как рыбак за течением реки, и не задерживается там, где "
                             "нельзя ожидать улова.\n -- Роберт Стивенсон\nЖизнь питает книги повсеместно, "
                             "Книга в жизни с каждым днем нужней, Издавать трагедии - полезно, Избегать трагедии - "
                             "важней.\n -- Борис Бобров";
    RepairDecision decision;
    const auto verdict = decision.decide(bytesOf(damagedBy(macAsWindowsByF2, text)));
    ASSERT_TRUE(verdict);
    EXPECT_EQ(chainText(verdict->kernel->chain()), chainText(macAsWindowsByF2));
}

} // namespace
} // namespace qts
