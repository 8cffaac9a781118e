#include "console/HelperThread.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace qts {
namespace {

// No room for the thread: no address space holds this stack.
constexpr std::size_t impossibleStack = std::size_t{1} << 47;

TEST(HelperThread, AHelperWhoseThreadCannotStartHasNone) {
    bool ran = false;
    const SmallStackThread none =
        startHelperThread(HelperThread::own, [&ran](std::stop_token) { ran = true; }, impossibleStack);
    EXPECT_FALSE(none.joinable());
    EXPECT_FALSE(ran);
    EXPECT_FALSE(startHelperThread(HelperThread::none, [](std::stop_token) {}).joinable());
}

} // namespace
} // namespace qts
