#include "platform/TerminalCodePage.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace qts {

namespace {

// Compared without case, '-' and '_', as charset names are written in many ways.
std::string folded(std::string_view name) {
    std::string out;
    for (const char c : name) {
        if (c == '-' || c == '_') continue;
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

struct CodesetName {
    std::string_view name;
    CodePage page;
};

constexpr std::array<CodesetName, 6> singleByteCodesets{{
    {"koi8r", CodePage::Koi8R},
    {"cp1251", CodePage::Windows1251},
    {"windows1251", CodePage::Windows1251},
    {"ibm866", CodePage::Cp866},
    {"cp866", CodePage::Cp866},
    {"866", CodePage::Cp866},
}};

} // namespace

CodePage codePageOfCodeset(std::string_view codeset) noexcept {
    try {
        const std::string name = folded(codeset);
        const auto* found = std::find_if(singleByteCodesets.begin(), singleByteCodesets.end(),
                                         [&](const CodesetName& c) { return c.name == name; });
        return found != singleByteCodesets.end() ? found->page : CodePage::Utf8;
    } catch (...) {
        return CodePage::Utf8; // no memory for a short name: the usual terminal
    }
}

CodePage terminalCodePage() noexcept {
    // The user's locale, looked at without becoming the program's: its own stays "C".
    const locale_t user = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (user == static_cast<locale_t>(0)) return CodePage::Utf8;
    const CodePage page = codePageOfCodeset(::nl_langinfo_l(CODESET, user));
    ::freelocale(user);
    return page;
}

} // namespace qts
