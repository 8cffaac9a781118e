/*
 * Checks the scripted keyboard that the line entry tests rely on: each wait plays script entries
 * into a buffer or the function key hook, and keys are then taken out one by one.
 */
#include "support/MemoryKeyboard.h"

#include "support/PcKeys.h"

#include <gtest/gtest.h>

namespace qts::test {
namespace {

TEST(MemoryKeyboard, PlaysOneScriptEntryPerWaitAndThenHasNoMoreKeys) {
    MemoryKeyboard keyboard;
    // type() makes a separate entry of each character, so "b" arrives only at a later wait.
    keyboard.type("ab").press(keys::Enter);
    EXPECT_TRUE(keyboard.waitForActivity());
    EXPECT_TRUE(keyboard.waitForActivity()); // 'a' is still in the buffer: no new entry
    EXPECT_EQ(keyboard.takeKey(), (KeyStroke{'a', 0}));
    EXPECT_EQ(keyboard.takeKey(), std::nullopt);
    EXPECT_TRUE(keyboard.waitForActivity());
    EXPECT_EQ(keyboard.takeKey(), (KeyStroke{'b', 0}));
    EXPECT_TRUE(keyboard.waitForActivity());
    EXPECT_EQ(keyboard.takeKey(), keys::Enter);
    EXPECT_FALSE(keyboard.waitForActivity());
}

TEST(MemoryKeyboard, TypedAtOnceTheBytesArriveTogether) {
    MemoryKeyboard keyboard;
    keyboard.typeAtOnce("xyz");
    EXPECT_TRUE(keyboard.waitForActivity());
    EXPECT_EQ(keyboard.buffered(), 3u);
}

TEST(MemoryKeyboard, FunctionKeysGoThroughTheHook) {
    MemoryKeyboard keyboard;
    keyboard.hook().enable(2);
    // Key 2 is enabled, so it reaches the hook and leaves the buffer empty; key 7 is not and
    // arrives as an ordinary key.
    keyboard.pressFunctionKey(2).pressFunctionKey(7);
    EXPECT_TRUE(keyboard.waitForActivity());
    EXPECT_TRUE(keyboard.hook().anyStruck());
    EXPECT_EQ(keyboard.buffered(), 0u);
    keyboard.hook().exchangeAnyStruck();
    EXPECT_TRUE(keyboard.waitForActivity());
    EXPECT_EQ(keyboard.takeKey(), keys::function(7));
}

TEST(MemoryKeyboard, TheWaitCallbackCanPressAKeyAtTheMomentTheProgramWaits) {
    MemoryKeyboard keyboard;
    keyboard.hook().enable(1);
    keyboard.onWait([](MemoryKeyboard& k, int wait) {
        // Waits are numbered from 1. The first finds no script and fails; the second succeeds
        // because the strike made in the callback counts for that same wait.
        if (wait == 2) k.strike(1);
    });
    EXPECT_FALSE(keyboard.waitForActivity());
    EXPECT_TRUE(keyboard.waitForActivity());
    EXPECT_TRUE(keyboard.hook().anyStruck());
    EXPECT_EQ(keyboard.waits(), 2);
}

} // namespace
} // namespace qts::test
