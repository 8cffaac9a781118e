#include "codepages/CodePageNames.h"

#include <gtest/gtest.h>

#include <string>

namespace qts {
namespace {

TEST(CodePageNames, EveryNameAUserMayTypeInAnyCase) {
    const struct {
        const char* name;
        CodePage page;
    } cases[] = {
        {"cp866", CodePage::Cp866},        {"866", CodePage::Cp866},
        {"IBM866", CodePage::Cp866},       {"Dos", CodePage::Cp866},
        {"CP1251", CodePage::Windows1251}, {"1251", CodePage::Windows1251},
        {"Windows-1251", CodePage::Windows1251}, {"WIN", CodePage::Windows1251},
        {"koi8-r", CodePage::Koi8R},       {"KOI8R", CodePage::Koi8R},
        {"Koi8", CodePage::Koi8R},         {"koi-8", CodePage::Koi8R},
        {"UTF-8", CodePage::Utf8},         {"utf8", CodePage::Utf8},
    };
    for (const auto& c : cases) EXPECT_EQ(codePageByName(c.name), c.page) << c.name;
}

TEST(CodePageNames, UnknownNamesAreRefused) {
    using namespace std::string_view_literals;
    for (std::string_view name : {""sv, "cp"sv, "koi8-u"sv, "utf-16"sv, "windows1251"sv, "cp866 "sv, "dos\0x"sv})
        EXPECT_EQ(codePageByName(name), std::nullopt) << '"' << name << '"';
}

TEST(CodePageNames, EachPageHasItsOwnNameAndItsAliasesFindIt) {
    EXPECT_EQ(codePageName(CodePage::Cp866), "CP866");
    EXPECT_EQ(codePageName(CodePage::Windows1251), "CP1251");
    EXPECT_EQ(codePageName(CodePage::Koi8R), "KOI8-R");
    EXPECT_EQ(codePageName(CodePage::Utf8), "UTF-8");
    for (CodePage page : allCodePages) {
        EXPECT_EQ(codePageByName(codePageName(page)), page);
        ASSERT_FALSE(codePageAliases(page).empty());
        for (std::string_view alias : codePageAliases(page)) EXPECT_EQ(codePageByName(alias), page) << alias;
    }
}

} // namespace
} // namespace qts
