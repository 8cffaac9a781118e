#include "files/BackgroundClose.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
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

// The threads of this process but the first, with the signals each one blocks.
std::map<std::string, std::uint64_t> helperThreads() {
    std::map<std::string, std::uint64_t> blocked;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        const std::string tid = task.path().filename().string();
        if (tid == std::to_string(::getpid())) continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("SigBlk:", 0) == 0) blocked[tid] = std::stoull(line.substr(7), nullptr, 16);
        }
    }
    return blocked;
}

// An empty hand-over starts no thread; the first real one starts the closing threads, and
// they block the asynchronous signals, which the main flow handles.
TEST(BackgroundClose, OnlyARealHandOverStartsThreadsThatBlockSignals) {
    // A thread started first, so that a runtime's own helper (the thread sanitizer starts
    // one with the first thread) is there before the count.
    std::thread([] {}).join();
    const auto before = helperThreads();
    BackgroundClose closer;
    closer.close(UniqueFd());
    // The same threads (the sanitizer's own changes its mask as it works).
    const auto unchanged = helperThreads();
    EXPECT_EQ(unchanged.size(), before.size());
    for (const auto& [tid, blocked] : unchanged) EXPECT_EQ(before.count(tid), 1u) << "thread " << tid;

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    closer.close(UniqueFd(ends[0]));
    const auto after = helperThreads();
    EXPECT_EQ(after.size(), before.size() + BackgroundClose::threads);
    for (const auto& [tid, blocked] : after) {
        if (before.count(tid) != 0) continue;
        for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGXFSZ, SIGWINCH})
            EXPECT_NE(blocked & (std::uint64_t{1} << (signal - 1)), 0u) << "thread " << tid << ", signal " << signal;
    }
    ::close(ends[1]);
}

} // namespace
} // namespace qts
