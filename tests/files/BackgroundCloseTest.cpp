#include "files/BackgroundClose.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <vector>

namespace qts {
namespace {

// True once nothing holds the read end of the pipe whose write end is `fd`.
bool readEndClosed(int fd) {
    pollfd p{fd, POLLOUT, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0;
}

// More descriptors than may wait at once: every one is closed, on the threads or, past the
// limit, at once, and none later than the object's end.
TEST(BackgroundClose, ClosesEveryDescriptorHandedOverByItsEnd) {
    std::vector<int> writeEnds;
    {
        BackgroundClose closer;
        for (std::size_t i = 0; i < 3 * BackgroundClose::limit; ++i) {
            int ends[2];
            ASSERT_EQ(::pipe(ends), 0);
            writeEnds.push_back(ends[1]);
            closer.close(UniqueFd(ends[0]));
        }
    }
    for (const int fd : writeEnds) {
        EXPECT_TRUE(readEndClosed(fd));
        ::close(fd);
    }
}

TEST(BackgroundClose, AnEmptyHandOverIsNothing) {
    BackgroundClose closer;
    closer.close(UniqueFd());
}

} // namespace
} // namespace qts
