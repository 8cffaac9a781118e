#include "codepages/CodePageNames.h"

#include <algorithm>
#include <cstddef>

namespace qts {

namespace {

constexpr std::string_view cp866Names[] = {"cp866", "866", "ibm866", "dos"};
constexpr std::string_view windows1251Names[] = {"cp1251", "1251", "windows-1251", "win"};
constexpr std::string_view koi8rNames[] = {"koi8-r", "koi8r", "koi8", "koi-8"};
constexpr std::string_view utf8Names[] = {"utf-8", "utf8"};

constexpr char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

} // namespace

std::span<const std::string_view> codePageAliases(CodePage page) noexcept {
    switch (page) {
    case CodePage::Cp866: return cp866Names;
    case CodePage::Windows1251: return windows1251Names;
    case CodePage::Koi8R: return koi8rNames;
    case CodePage::Utf8: return utf8Names;
    }
    return {};
}

std::optional<CodePage> codePageByName(std::string_view name) noexcept {
    for (CodePage page : allCodePages)
        for (std::string_view alias : codePageAliases(page))
            if (sameIgnoringCase(name, alias)) return page;
    return std::nullopt;
}

std::string_view codePageName(CodePage page) noexcept {
    switch (page) {
    case CodePage::Cp866: return "CP866";
    case CodePage::Windows1251: return "CP1251";
    case CodePage::Koi8R: return "KOI8-R";
    case CodePage::Utf8: return "UTF-8";
    }
    return "";
}

} // namespace qts
