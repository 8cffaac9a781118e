/*
 * Tests the lookup between code page names and CodePage values in both directions. codePageByName
 * turns a typed name into a page or nullopt, codePageName gives the one name to print, and
 * codePageAliases lists accepted spellings. A table of spellings and a list of near misses fix
 * what the lookup accepts, then loops over allCodePages tie the three functions together and hold
 * the printed names against iconv.
 */
#include "codepages/CodePageNames.h"

#include <gtest/gtest.h>

#include <iconv.h>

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
        {"KOI8-U", CodePage::Koi8U},       {"koi8u", CodePage::Koi8U},
        {"Koi8-RU", CodePage::Koi8Ru},     {"ISO-8859-5", CodePage::Iso88595},
        {"iso8859-5", CodePage::Iso88595}, {"Cyrillic", CodePage::Iso88595},
        {"MacCyrillic", CodePage::MacCyrillic}, {"MAC-CYRILLIC", CodePage::MacCyrillic},
        {"x-mac-cyrillic", CodePage::MacCyrillic}, {"Mac", CodePage::MacCyrillic},
        {"CP1125", CodePage::Cp1125},      {"IBM1125", CodePage::Cp1125},
        {"cp855", CodePage::Cp855},        {"Ibm855", CodePage::Cp855},
        {"UTF-8", CodePage::Utf8},         {"utf8", CodePage::Utf8},
        {"UTF-16", CodePage::Utf16},       {"utf16", CodePage::Utf16},
        {"UTF-16LE", CodePage::Utf16Le},   {"Utf16le", CodePage::Utf16Le},
        {"utf-16be", CodePage::Utf16Be},   {"UTF16BE", CodePage::Utf16Be},
    };
    // The spelling is printed on failure, since many rows share the same page.
    for (const auto& c : cases) EXPECT_EQ(codePageByName(c.name), c.page) << c.name;
}

TEST(CodePageNames, UnknownNamesAreRefused) {
    using namespace std::string_view_literals;
    // Near misses: a cut-off name, a trailing space, a hyphen in the wrong place. Hyphens are not
    // simply ignored: "koi-8" is accepted above, but "utf16-le" is not. The sv suffix keeps all
    // five characters of "dos\0x"; as a C string it would end at "dos", which is a valid name.
    for (std::string_view name : {""sv, "cp"sv, "koi8-x"sv, "utf-16x"sv, "utf-32"sv, "utf16-le"sv, "ucs-2"sv, "iso-8859"sv, "cp125"sv, "windows1251"sv, "cp866 "sv, "dos\0x"sv})
        EXPECT_EQ(codePageByName(name), std::nullopt) << '"' << name << '"';
}

TEST(CodePageNames, EachPageHasItsOwnNameAndItsAliasesFindIt) {
    EXPECT_EQ(codePageName(CodePage::Cp866), "CP866");
    EXPECT_EQ(codePageName(CodePage::Windows1251), "CP1251");
    EXPECT_EQ(codePageName(CodePage::Koi8R), "KOI8-R");
    EXPECT_EQ(codePageName(CodePage::Utf8), "UTF-8");
    EXPECT_EQ(codePageName(CodePage::Koi8U), "KOI8-U");
    EXPECT_EQ(codePageName(CodePage::Koi8Ru), "KOI8-RU");
    EXPECT_EQ(codePageName(CodePage::Iso88595), "ISO-8859-5");
    EXPECT_EQ(codePageName(CodePage::MacCyrillic), "MAC-CYRILLIC");
    EXPECT_EQ(codePageName(CodePage::Cp1125), "CP1125");
    EXPECT_EQ(codePageName(CodePage::Cp855), "CP855");
    EXPECT_EQ(codePageName(CodePage::Utf16), "UTF-16");
    EXPECT_EQ(codePageName(CodePage::Utf16Le), "UTF-16LE");
    EXPECT_EQ(codePageName(CodePage::Utf16Be), "UTF-16BE");
    // The round trip also proves that no two pages share a printed name, because one name can lead
    // back to one page only.
    for (CodePage page : allCodePages) {
        EXPECT_EQ(codePageByName(codePageName(page)), page);
        // An empty list would let the loop below pass without checking anything.
        ASSERT_FALSE(codePageAliases(page).empty());
        for (std::string_view alias : codePageAliases(page)) EXPECT_EQ(codePageByName(alias), page) << alias;
    }
}

// A printed name can be given to iconv as it is.
TEST(CodePageNames, IconvKnowsEveryPrintedName) {
    for (CodePage page : allCodePages) {
        // iconv_open needs a NUL-terminated string, which this copy provides.
        const std::string name(codePageName(page));
        const iconv_t cd = ::iconv_open("UTF-8", name.c_str());
        EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << name;
        // iconv_open reports failure as -1, which is not a descriptor and must not be closed.
        if (cd != reinterpret_cast<iconv_t>(-1)) ::iconv_close(cd);
    }
}

} // namespace
} // namespace qts
