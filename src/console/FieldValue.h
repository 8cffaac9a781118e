#pragma once

#include <optional>
#include <string_view>

namespace qts {

// The value of a typed line that holds exactly one field: blanks and tabs before it
// skipped; either a quoted field (blanks kept, the closing quote optional, only blanks and
// tabs after it) or a plain one up to the end of the line with its trailing blanks (20h)
// dropped. A comma outside quotes, or anything else after a closing quote, means the line
// does not form one field: nothing is returned. The value is a view into `line`.
std::optional<std::string_view> singleFieldValue(std::string_view line) noexcept;

} // namespace qts
