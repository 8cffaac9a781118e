#include "cli/CodePageList.h"

#include "codepages/CodePageNames.h"

namespace qts {

void writeCodePageList(std::FILE* out) {
    for (const CodePage page : allCodePages) {
        const std::string_view name = codePageName(page);
        std::fprintf(out, "%-8.*s", static_cast<int>(name.size()), name.data());
        const char* separator = "";
        for (const std::string_view alias : codePageAliases(page)) {
            std::fprintf(out, "%s%.*s", separator, static_cast<int>(alias.size()), alias.data());
            separator = ", ";
        }
        std::fputc('\n', out);
    }
}

} // namespace qts
