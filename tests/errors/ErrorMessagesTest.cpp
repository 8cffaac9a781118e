/*
 * Pins the text of each run-time error number against a table, and checks that numbers outside the
 * table fall back to one common text.
 */
#include "errors/ErrorMessages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace qts {
namespace {

const std::pair<int, std::string_view> numberedTexts[] = {
    {5, "Illegal function call"},
    {14, "Out of string space"},
    {23, "Line buffer overflow"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {57, "Device I/O error"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {75, "Path/File access error"},
    {76, "Path not found"},
    {255, "Unprintable error"},
};

TEST(ErrorMessages, EveryNumberWithATextHasItsOwn) {
    for (const auto& [number, text] : numberedTexts) EXPECT_EQ(errorText(number), text) << number;
}

TEST(ErrorMessages, EveryOtherNumberIsUnprintable) {
    std::set<int> withText;
    for (const auto& entry : numberedTexts) withText.insert(entry.first);
    // The range goes one step past both ends of 0 to 255, so a negative number and one above the
    // last entry must take the fallback too.
    for (int number = -1; number <= 256; ++number) {
        // 255 is skipped here, as it stands in the table itself with the same text as the
        // fallback.
        if (withText.contains(number)) continue;
        EXPECT_EQ(errorText(number), "Unprintable error") << number;
    }
}

} // namespace
} // namespace qts
