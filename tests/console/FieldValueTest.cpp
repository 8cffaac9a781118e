/*
 * Table-driven check of singleFieldValue, which takes a typed line and gives back the text of its
 * one field, or nothing when the line does not form exactly one. Each row pairs a line with the
 * expected result, and the single test body runs once per row. An empty result and no result
 * differ: a blank line gives "", while "a," gives nothing.
 */
#include "console/FieldValue.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qts {
namespace {

struct FieldCase {
    const char* what;
    std::string line;
    std::optional<std::string> value; // nothing: "Redo from start"
};

class FieldValue : public testing::TestWithParam<FieldCase> {};

TEST_P(FieldValue, FormsTheValueOfExactlyOneField) {
    const FieldCase& c = GetParam();
    const std::optional<std::string_view> value = singleFieldValue(c.line);
    // Must stop the test on a mismatch: the comparison below dereferences c.value, which is empty
    // for rejected lines.
    ASSERT_EQ(value.has_value(), c.value.has_value()) << c.what;
    if (value) {
        EXPECT_EQ(std::string(*value), *c.value) << c.what;
    }
}

// The last row splits its literal because b is a hex digit and would otherwise be read as part of
// the \x01 escape.
const FieldCase fieldCases[] = {
    {"empty line", "", ""},
    {"blanks only", "   ", ""},
    {"blanks and tabs only", " \t \t", ""},
    {"a plain name", "letter.txt", "letter.txt"},
    {"blanks around a name", "  letter.txt  ", "letter.txt"},
    {"tabs before a name", "\t\tletter.txt", "letter.txt"},
    {"trailing tab is kept, only 20h is dropped", "a.txt\t", "a.txt\t"},
    {"blank inside a plain field", "my file ", "my file"},
    {"comma", "a,b", std::nullopt},
    {"trailing comma", "a,", std::nullopt},
    {"leading comma", ",a", std::nullopt},
    {"comma after blanks", "  ,", std::nullopt},
    {"comma between quotes", "\"a,b\"", "a,b"},
    {"blanks inside quotes", "\"my file\"", "my file"},
    {"blanks before and after quotes", "  \"my file\" \t ", "my file"},
    {"empty quotes", "\"\"", ""},
    {"character after the closing quote", "\"ab\"c", std::nullopt},
    {"comma after the closing quote", "\"ab\",", std::nullopt},
    {"blank then character after the closing quote", "\"ab\" c", std::nullopt},
    {"unclosed quote keeps trailing blanks", "\"my file  ", "my file  "},
    {"lone quote", "\"", ""},
    {"quote after the first character", "ab\"c", "ab\"c"},
    {"quote after the first character, then comma", "ab\",\"", std::nullopt},
    {"CP866 letters", "\x8F\xE0\xA8\xA2\xA5\xE2", "\x8F\xE0\xA8\xA2\xA5\xE2"},
    {"control characters stay", "a\x01" "b", "a\x01" "b"},
};

INSTANTIATE_TEST_SUITE_P(Lines, FieldValue, testing::ValuesIn(fieldCases));

} // namespace
} // namespace qts
