/*
 * Holds AbsentKeyboard to reporting no activity and no key, before and after a flush, while its
 * hook can still be enabled without counting a key as struck.
 */
#include "platform/AbsentKeyboard.h"

#include <gtest/gtest.h>

namespace qts {
namespace {

TEST(AbsentKeyboard, HasNothingAndNeverWaits) {
    AbsentKeyboard keyboard;
    EXPECT_FALSE(keyboard.waitForActivity());
    EXPECT_EQ(keyboard.takeKey(), std::nullopt);
    keyboard.flushKeys();
    EXPECT_FALSE(keyboard.waitForActivity());
}

TEST(AbsentKeyboard, HasAHookOfItsOwn) {
    AbsentKeyboard keyboard;
    keyboard.hook().enable(2);
    EXPECT_TRUE(keyboard.hook().isEnabled(2));
    EXPECT_FALSE(keyboard.hook().anyStruck());
}

} // namespace
} // namespace qts
