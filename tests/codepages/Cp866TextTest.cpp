/*
 * Checks that Cp866Text turns UTF-8 literals into CP866 bytes, either against known bytes or by
 * converting back through cp866ToUnicode.
 */
#include "codepages/Cp866Text.h"
#include "codepages/Utf8.h"

#include "codepages/Cp866.h"

#include <gtest/gtest.h>

#include <string>

namespace qts {
namespace {

std::string glyphsOf(std::string_view cp866) {
    std::string utf8;
    for (char c : cp866) appendUtf8(utf8, cp866ToUnicode(static_cast<std::uint8_t>(c)));
    return utf8;
}

TEST(Cp866Text, RussianTextsBecomeTheCp866BytesOfTheirGlyphs) {
    // Being constexpr, the conversion has to succeed at compile time.
    constexpr Cp866Text done{"Готово!"};
    EXPECT_EQ(done.view(), "\x83\xae\xe2\xae\xa2\xae!");
    constexpr Cp866Text alphabet{"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя"};
    // 33 letters in two cases, one byte each, from 132 bytes of UTF-8.
    EXPECT_EQ(alphabet.view().size(), 66u);
    EXPECT_EQ(glyphsOf(alphabet), "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя");
    constexpr Cp866Text prompt{"Открыть исходный файл: "};
    EXPECT_EQ(glyphsOf(prompt), "Открыть исходный файл: ");
}

} // namespace
} // namespace qts
