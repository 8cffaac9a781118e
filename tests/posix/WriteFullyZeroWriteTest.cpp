// A write that moves nothing and sets no errno: the failure must still carry a cause of
// its own, not whatever an earlier call left in errno.
#include "posix/WriteFully.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace qts {
namespace {

ssize_t movesNothing(int, const void*, std::size_t) { return 0; }

TEST(WriteFullyZeroWrite, AWriteOfNothingFailsAsNoRoom) {
    for (const int earlier : {0, ENOENT, EINVAL}) {
        SCOPED_TRACE(earlier);
        errno = earlier;
        EXPECT_FALSE(writeFullyThrough(movesNothing, 1, "text", 4));
        EXPECT_EQ(errno, ENOSPC);
    }
}

} // namespace
} // namespace qts
