/*
 * Checks that conversionModeForKey gives keys 1 to 4 their own modes.
 */
#include "codepages/ConversionMode.h"

#include <gtest/gtest.h>

namespace qts {
namespace {

TEST(ConversionMode, FunctionKeysOneToFourChooseTheModesInMenuOrder) {
    EXPECT_EQ(conversionModeForKey(1), ConversionMode::DosToWin);
    EXPECT_EQ(conversionModeForKey(2), ConversionMode::WinToDos);
    EXPECT_EQ(conversionModeForKey(3), ConversionMode::DosToKoi8);
    EXPECT_EQ(conversionModeForKey(4), ConversionMode::Koi8ToDos);
    // Numbers just outside the range, a negative one and a large one must all yield None.
    for (int key : {-1, 0, 5, 6, 255}) EXPECT_EQ(conversionModeForKey(key), ConversionMode::None);
}

} // namespace
} // namespace qts
