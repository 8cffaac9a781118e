#include "console/KeyEvents.h"

#include "errors/ErrorMessages.h"
#include "errors/RunTimeError.h"
#include "support/MemoryKeyboard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qts {
namespace {

using test::MemoryKeyboard;

// How the program's handlers end: they never return.
struct ProgramEnd {};

// F1 to F6 armed as the dialogue arms them, handlers that stand for the mode key handler
// (note the key, run the conversion's checks, end the program), and the menu's wait loop.
class KeyEventsTest : public ::testing::Test {
protected:
    KeyEventsTest() : events(keyboard.hook()) {
        events.initKeyEvents();
        for (int key = 1; key <= 6; ++key) events.armKey(key);
    }

    // One pass of the menu's wait loop: a check before each binding of F1 to F4. Says
    // whether a handler was entered (and so the program ended).
    bool menuPass() {
        try {
            for (int key = 1; key <= 4; ++key) {
                events.checkEvents();
                events.bindKey(key, modeKey(key));
            }
            events.checkEvents();
        } catch (const ProgramEnd&) {
            return true;
        }
        return false;
    }

    KeyHandler modeKey(int key) {
        return [this, key] {
            entered.push_back(key);
            runSteps();
            throw ProgramEnd{};
        };
    }

    // The conversion's steps, shared by every entry of the run as the byte position is: before
    // the check of step i, the key runPresses[i] is pressed (0: none).
    void runSteps() {
        while (step < runPresses.size()) {
            const int key = runPresses[step++];
            if (key != 0) keyboard.strike(key);
            events.checkEvents();
        }
    }

    MemoryKeyboard keyboard;
    KeyEvents events;
    std::vector<int> entered;
    std::vector<int> runPresses{0, 0, 0};
    std::size_t step = 0;
};

TEST_F(KeyEventsTest, ArmedKeysAreTakenByTheHookAndNeverReachTheBuffer) {
    for (int key = 1; key <= 6; ++key) {
        EXPECT_TRUE(keyboard.hook().isEnabled(key));
        EXPECT_TRUE(keyboard.strike(key));
    }
    EXPECT_EQ(keyboard.buffered(), 0u);
}

// The break struck together with a function key wins: it is delivered first, and it ends
// the program.
TEST_F(KeyEventsTest, AnArmedBreakIsDeliveredBeforeAnyFunctionKey) {
    EXPECT_FALSE(keyboard.hook().strikeBreak()); // not armed: the stroke is the buffer's
    int breaks = 0;
    events.armBreak([&] {
        ++breaks;
        throw ProgramEnd{};
    });
    ASSERT_FALSE(menuPass());
    keyboard.strike(2);
    EXPECT_TRUE(keyboard.hook().strikeBreak());
    EXPECT_TRUE(menuPass());
    EXPECT_EQ(breaks, 1);
    EXPECT_EQ(entered, std::vector<int>{});

    // Once the program ends the break is an ordinary key again, for the key wait.
    events.stopDelivering();
    EXPECT_FALSE(keyboard.hook().strikeBreak());
}

TEST_F(KeyEventsTest, InitKeyEventsForgetsTrapsQueueAndHook) {
    ASSERT_FALSE(menuPass());
    keyboard.strike(5);
    events.collectKeys();
    events.initKeyEvents();
    for (int key = 1; key <= 6; ++key) {
        const KeyTrap& trap = events.trap(key);
        EXPECT_FALSE(trap.armed || trap.held || trap.pending || trap.handler) << "key " << key;
        EXPECT_FALSE(keyboard.hook().isEnabled(key));
    }
    EXPECT_FALSE(keyboard.hook().anyStruck());
    EXPECT_EQ(events.queuedCount(), 0);
    EXPECT_FALSE(keyboard.strike(1)); // F1 goes to the keyboard buffer again
    EXPECT_EQ(keyboard.buffered(), 1u);
}

TEST_F(KeyEventsTest, APressWhileNoHandlerIsBoundStaysPending) {
    keyboard.strike(2); // while the source name is typed: line entry collects
    events.collectKeys();
    EXPECT_TRUE(events.trap(2).pending);
    EXPECT_EQ(events.queuedCount(), 0);
    events.checkEvents();
    EXPECT_TRUE(entered.empty());
}

TEST_F(KeyEventsTest, F2PendingBeforeTheMenuIsEnteredAsSoonAsTheLoopBindsIt) {
    keyboard.strike(2);
    events.collectKeys();
    EXPECT_TRUE(menuPass());
    EXPECT_EQ(entered, (std::vector{2}));
    EXPECT_TRUE(events.trap(2).held);
    EXPECT_FALSE(events.trap(2).pending);
}

TEST_F(KeyEventsTest, APendingKeyIsQueuedByItsBinding) {
    keyboard.strike(3);
    events.checkEvents();
    events.bindKey(3, modeKey(3));
    EXPECT_EQ(events.queuedCount(), 1);
    EXPECT_THROW(events.checkEvents(), ProgramEnd);
    EXPECT_EQ(entered, (std::vector{3}));
}

TEST_F(KeyEventsTest, OfF3AndF1PendingF1IsEnteredAndF3NeverIs) {
    keyboard.strike(3);
    keyboard.strike(1);
    events.collectKeys();
    runPresses = {0, 3, 0, 3, 0};
    EXPECT_TRUE(menuPass());
    EXPECT_EQ(entered, (std::vector{1}));
    EXPECT_TRUE(events.trap(3).pending);
    EXPECT_FALSE(events.trap(3).handler);
}

TEST_F(KeyEventsTest, TwoKeysOfOneCollectionComeInAscendingOrderTheSecondInsideTheFirst) {
    ASSERT_FALSE(menuPass());
    keyboard.strike(4);
    keyboard.strike(2);
    EXPECT_TRUE(menuPass());
    EXPECT_EQ(entered, (std::vector{2, 4}));
    EXPECT_TRUE(events.trap(2).held);
    EXPECT_TRUE(events.trap(4).held);
}

TEST_F(KeyEventsTest, ACheckDeliversOneEventAtATime) {
    ASSERT_FALSE(menuPass());
    std::vector<int> order;
    for (int key : {1, 3}) events.bindKey(key, [&order, key] { order.push_back(key); });
    keyboard.strike(3);
    keyboard.strike(1);
    events.checkEvents();
    EXPECT_EQ(order, (std::vector{1}));
    events.checkEvents();
    EXPECT_EQ(order, (std::vector{1, 3}));
}

TEST_F(KeyEventsTest, PressesBeforeACollectionMergeIntoOneEvent) {
    ASSERT_FALSE(menuPass());
    for (int i = 0; i < 3; ++i) keyboard.strike(1); // auto-repeat
    EXPECT_TRUE(menuPass());
    EXPECT_EQ(entered, (std::vector{1}));
}

TEST_F(KeyEventsTest, PressesOfAHeldKeyOnlySetPending) {
    ASSERT_FALSE(menuPass());
    keyboard.strike(1);
    runPresses = {1, 0, 1, 1, 0};
    EXPECT_TRUE(menuPass());
    EXPECT_EQ(entered, (std::vector{1}));
    EXPECT_TRUE(events.trap(1).held);
    EXPECT_TRUE(events.trap(1).pending);
    EXPECT_EQ(events.queuedCount(), 0);
}

TEST_F(KeyEventsTest, EachModeKeySwitchesTheRunOnceAndF5AndF6NeverDo) {
    ASSERT_FALSE(menuPass());
    keyboard.strike(1); // at the menu
    runPresses = {0, 2, 0, 1, 2, 3, 0, 3, 5, 4, 4, 6, 1, 0};
    EXPECT_TRUE(menuPass());
    EXPECT_EQ(entered, (std::vector{1, 2, 3, 4}));
    EXPECT_EQ(step, runPresses.size());
    EXPECT_TRUE(events.trap(5).pending);
    EXPECT_TRUE(events.trap(6).pending);
    EXPECT_EQ(keyboard.buffered(), 0u);
}

TEST_F(KeyEventsTest, F5AndF6StayPendingForGood) {
    keyboard.strike(5);
    keyboard.strike(6);
    for (int pass = 0; pass < 3; ++pass) ASSERT_FALSE(menuPass());
    EXPECT_TRUE(events.trap(5).pending && events.trap(6).pending);
    EXPECT_TRUE(entered.empty());
}

TEST_F(KeyEventsTest, APressOfAnUnarmedKeyIsDropped) {
    events.initKeyEvents();
    keyboard.hook().enable(2); // struck although its trap is not armed
    keyboard.strike(2);
    events.collectKeys();
    EXPECT_FALSE(events.trap(2).pending);
    EXPECT_FALSE(keyboard.hook().anyStruck());
}

TEST_F(KeyEventsTest, ArmingAHeldKeyQueuesItsRememberedPress) {
    int entries = 0;
    events.bindKey(1, [&] {
        if (++entries > 1) return;
        keyboard.strike(1);
        events.collectKeys();
        EXPECT_EQ(events.queuedCount(), 0);
        events.armKey(1); // no longer held: the remembered press is due
        EXPECT_EQ(events.queuedCount(), 1);
        events.checkEvents();
    });
    keyboard.strike(1);
    events.checkEvents();
    EXPECT_EQ(entries, 2);
}

TEST_F(KeyEventsTest, ArmingAnArmedKeyQueuesNothing) {
    keyboard.strike(5);
    events.collectKeys();
    events.armKey(5);
    EXPECT_EQ(events.queuedCount(), 0);
    EXPECT_TRUE(events.trap(5).pending);
}

TEST_F(KeyEventsTest, AReturningHandlerReleasesItsKey) {
    int entries = 0;
    events.bindKey(2, [&] { ++entries; });
    keyboard.strike(2);
    events.checkEvents();
    EXPECT_EQ(entries, 1);
    EXPECT_FALSE(events.trap(2).held);
    EXPECT_EQ(events.queuedCount(), 0);
    keyboard.strike(2);
    events.checkEvents();
    EXPECT_EQ(entries, 2);
}

TEST_F(KeyEventsTest, APressRememberedDuringTheHandlerIsDeliveredAfterItReturns) {
    int entries = 0;
    events.bindKey(2, [&] {
        if (++entries > 1) return;
        keyboard.strike(2);
        events.checkEvents(); // held: only recorded
        EXPECT_TRUE(events.trap(2).pending);
    });
    keyboard.strike(2);
    events.checkEvents();
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(events.queuedCount(), 1);
    events.checkEvents();
    EXPECT_EQ(entries, 2);
    EXPECT_FALSE(events.trap(2).pending || events.trap(2).held);
}

TEST_F(KeyEventsTest, AHandlerMayBindItsOwnKeyAnewWhileItRuns) {
    auto note = std::make_shared<std::string>("first");
    std::vector<std::string> seen;
    events.bindKey(1, [&, note] {
        events.bindKey(1, [&] { seen.push_back("second"); });
        seen.push_back(*note); // still alive: the check entered a copy
    });
    note.reset();
    keyboard.strike(1);
    events.checkEvents();
    keyboard.strike(1);
    events.checkEvents();
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
}

TEST_F(KeyEventsTest, OnceTheProgramEndsChecksDeliverNothing) {
    ASSERT_FALSE(menuPass());
    keyboard.strike(3);
    events.stopDelivering();
    EXPECT_FALSE(menuPass());
    EXPECT_TRUE(entered.empty());
    EXPECT_EQ(events.queuedCount(), 1);
}

TEST_F(KeyEventsTest, AKeyIsQueuedAtMostOnce) {
    ASSERT_FALSE(menuPass());
    keyboard.strike(2);
    events.collectKeys(); // queued by the collection
    events.bindKey(2, modeKey(2));
    EXPECT_EQ(events.queuedCount(), 1);
    EXPECT_THROW(events.checkEvents(), ProgramEnd);
    EXPECT_EQ(entered, (std::vector{2}));
}

TEST_F(KeyEventsTest, KeyNumbersOutside1To6AreIllegal) {
    for (int key : {0, 7, -1}) {
        try {
            events.armKey(key);
            ADD_FAILURE() << "armKey(" << key << ")";
        } catch (const RunTimeError& e) {
            EXPECT_EQ(e.number(), err::IllegalFunctionCall);
        }
        try {
            events.bindKey(key, [] {});
            ADD_FAILURE() << "bindKey(" << key << ")";
        } catch (const RunTimeError& e) {
            EXPECT_EQ(e.number(), err::IllegalFunctionCall);
        }
    }
}

// The hook sets its flags on the key reader's thread while the main flow collects: a press
// that lands during a collection is recorded by it or left struck for the next one.
TEST(KeyEventsThreads, APressDuringACollectionIsNeverLost) {
    KeyHook hook;
    KeyEvents events(hook);
    for (int round = 0; round < 500; ++round) {
        events.initKeyEvents();
        for (int key = 1; key <= 6; ++key) events.armKey(key);
        std::atomic<bool> done{false};
        std::jthread keys([&] {
            for (int key = 1; key <= 6; ++key) hook.strike(key);
            done = true;
        });
        while (!done) events.collectKeys();
        events.collectKeys();
        for (int key = 1; key <= 6; ++key) ASSERT_TRUE(events.trap(key).pending) << "key " << key;
    }
}

// A number that is no key of F1-F6 is never shifted by nor indexed with.
TEST(KeyNumbers, ANumberThatIsNoKeyIsNeitherEnabledNorStruckNorATrap) {
    for (int key : {-1, 0, 7, 8, 9, 33, 64}) {
        KeyHook hook;
        hook.enable(key);
        EXPECT_FALSE(hook.isEnabled(key)) << key;
        EXPECT_FALSE(hook.strike(key)) << key;
        EXPECT_FALSE(hook.clearStruck(key)) << key;
        EXPECT_FALSE(hook.anyStruck()) << key;
        KeyEvents events(hook);
        try {
            (void)events.trap(key);
            ADD_FAILURE() << "no error for key " << key;
        } catch (const RunTimeError& error) {
            EXPECT_EQ(error.number(), err::IllegalFunctionCall) << key;
        }
    }
}

// A keyboard read on the main flow is polled by every check, first: a key that the poll
// takes in is delivered by that same check.
class StrikingPoll final : public KeyboardPoll {
public:
    explicit StrikingPoll(KeyHook& hook) : hook_(hook) {}
    void pollKeyboard() override {
        ++polls;
        if (polls == 2) hook_.strike(3);
    }
    int polls = 0;

private:
    KeyHook& hook_;
};

TEST(KeyEventsPoll, EachCheckPollsAKeyboardReadOnTheMainFlowBeforeItLooks) {
    KeyHook hook;
    KeyEvents events(hook);
    events.initKeyEvents();
    StrikingPoll poll(hook);
    hook.pollWith(&poll);
    events.armKey(3);
    int entered = 0;
    events.bindKey(3, [&entered] { ++entered; });
    events.checkEvents();
    EXPECT_EQ(entered, 0);
    events.checkEvents();
    EXPECT_EQ(entered, 1);
    EXPECT_EQ(poll.polls, 2);
}

} // namespace
} // namespace qts
