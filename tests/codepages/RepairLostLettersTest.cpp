// Where a chain both sends two letters to one byte and loses others (a key's letter map, then
// a reading that has no character for some of its bytes), the lost ones are written "?" but
// still weigh the words around them as the letters they may have been.
#include "codepages/RepairKernel.h"

#include "support/RepairDamage.h"
#include "support/RepairSample.h"

#include <gtest/gtest.h>

#include <string>

namespace qts {
namespace {

// Windows-1251 text read as KOI8-R and converted to CP866 by F4, then read as CP1252: в, о, р,
// т and ь end as bytes CP1252 lacks ("?"); г ends as 96h, which the en dash of the text passes
// as unchanged.
constexpr RepairChain windowsThroughF4AsCp1252{
    CodePage::Windows1251,
    {WrongReading{ReadingPage::Koi8R, ConversionMode::Koi8ToDos}, WrongReading{ReadingPage::Windows1252}},
    2};

// What the text comes back as: the lost letters "?", every other character as it was.
std::string withLostAsMarks(const std::string& original) {
    std::string out;
    for (std::size_t k = 0; k < original.size();) {
        const std::size_t length = (static_cast<unsigned char>(original[k]) & 0xE0) == 0xC0 ? 2 : 1;
        const std::string c = original.substr(k, length);
        out += c == "в" || c == "о" || c == "р" || c == "т" || c == "ь" ? std::string("?") : c;
        k += length;
    }
    return out;
}

TEST(RepairLostLetters, TheyWeighTheLettersAroundThem) {
    RepairKernel kernel(windowsThroughF4AsCp1252);
    ASSERT_TRUE(kernel.choosesWords());
    kernel.setWordLanguage(Language::Russian);
    for (const std::string sentence : {"для временного монтирования файл", "Ответ на запрос о доменных службах",
                                       "именем твоим позволь смиренно преклонить колени – сказал он"}) {
        EXPECT_EQ(undoneWhole(kernel, damagedBy(windowsThroughF4AsCp1252, sentence)),
                  encodedIn(withLostAsMarks(sentence), CodePage::Windows1251))
            << sentence;
    }
}

} // namespace
} // namespace qts
