/*
 * Looks a code page name up by scanning each row's aliases in table order, ignoring case.
 */
#include "codepages/CodePageNames.h"

#include <strings.h>

namespace qts {

std::optional<CodePage> codePageByName(std::string_view name) noexcept {
    // Equal sizes are required first; otherwise the name "cp" would match "cp866" as a prefix.
    for (const CodePageRow& row : codePageRows)
        for (const std::string_view alias : row.aliases)
            if (alias.size() == name.size() && ::strncasecmp(alias.data(), name.data(), name.size()) == 0)
                return row.page;
    return std::nullopt;
}

} // namespace qts
