/*
 * Measures every name first, then prints the rows; write errors stay on the stream for the caller
 * to check.
 */
#include "cli/CodePageList.h"

#include "codepages/CodePageNames.h"

#include <algorithm>

namespace qts {

void writeCodePageList(std::FILE* out) {
    // The names in a column two wider than the longest of them.
    std::size_t width = 0;
    for (const CodePage page : allCodePages) width = std::max(width, codePageName(page).size());
    width += 2;
    for (const CodePage page : allCodePages) {
        const std::string_view name = codePageName(page);
        // The precision bounds the read, since a string_view need not end in NUL; at width 14 a
        // 5-byte name gets 9 spaces.
        std::fprintf(out, "%-*.*s", static_cast<int>(width), static_cast<int>(name.size()), name.data());
        // Empty until one alias is out, so no comma leads or trails.
        const char* separator = "";
        for (const std::string_view alias : codePageAliases(page)) {
            std::fprintf(out, "%s%.*s", separator, static_cast<int>(alias.size()), alias.data());
            separator = ", ";
        }
        std::fputc('\n', out);
    }
}

} // namespace qts
