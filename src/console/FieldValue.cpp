/*
 * Reads one typed line as a single field: it finds the first character past blanks and tabs, then
 * takes a quoted or a plain path, and hands back a view without copying.
 */
#include "console/FieldValue.h"

namespace qts {
namespace {

constexpr char quote = '"';

std::size_t skipBlanksAndTabs(std::string_view line, std::size_t at) noexcept {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    return at;
}

} // namespace

std::optional<std::string_view> singleFieldValue(std::string_view line) noexcept {
    const std::size_t start = skipBlanksAndTabs(line, 0);
    if (start == line.size()) return line.substr(start);

    if (line[start] == quote) {
        const std::size_t closing = line.find(quote, start + 1);
        if (closing == std::string_view::npos) return line.substr(start + 1);
        if (skipBlanksAndTabs(line, closing + 1) != line.size()) return std::nullopt;
        return line.substr(start + 1, closing - start - 1);
    }

    if (line.find(',', start) != std::string_view::npos) return std::nullopt;
    std::string_view value = line.substr(start);
    // The value starts with a character other than a blank, so this search always succeeds;
    // trailing tabs are kept.
    const std::size_t lastKept = value.find_last_not_of(' ');
    return value.substr(0, lastKept + 1);
}

} // namespace qts
