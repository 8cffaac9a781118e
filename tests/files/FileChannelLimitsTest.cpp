/*
 * Puts channels under kernel resource limits, one on file size and one on descriptors, and checks
 * both the number raised and what is left on disk. Each test lowers its limit in a child process,
 * because a limit holds for the whole process and would otherwise burden later tests.
 */
#include "files/FileChannels.h"

#include "files/ChannelTestSupport.h"
#include "support/ChildProcess.h"
#include "support/TemporaryFolder.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qts {
namespace {

namespace fs = std::filesystem;
using test::ChildReport;
using test::raisedNumber;

// A target given a length beyond the file size limit: "Disk full". The kernel's SIGXFSZ,
// fatal by default, must not end the program first.
TEST(FileChannelLimits, ALengthBeyondTheFileSizeLimitIsADiskFull) {
    test::TemporaryFolder folder;
    const std::string name = folder / "limited";
    const std::string result = test::runInChild([&] {
        ChildReport report;
        // Soft and hard limit in bytes: 5000 is refused, while exactly 1000 still fits.
        const rlimit limit{1000, 1000};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("setrlimit failed");
        FileChannels channels;
        channels.openBinary(2, name);
        report.expectEqual(raisedNumber([&] { channels.truncateChannel(2, 5000); }), 61,
                           "truncate");
        report.expectEqual(fs::file_size(name), 0u, "length");
        channels.truncateChannel(2, 1000); // up to the limit
        report.expectEqual(fs::file_size(name), 1000u, "length at the limit");
        sigset_t pending;
        ::sigpending(&pending);
        // A blocked signal left pending would strike later, as soon as it was unblocked.
        report.expectTrue(!sigismember(&pending, SIGXFSZ), "no SIGXFSZ left pending");
        return report.text();
    });
    EXPECT_EQ(result, "");
}

TEST(FileChannelLimits, OutOfDescriptorsIsTooManyFiles) {
    test::TemporaryFolder folder;
    const std::string result = test::runInChild([&] {
        ChildReport report;
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        // Only the soft limit drops, which keeps the filling loop below short.
        limit.rlim_cur = 64;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return std::string("setrlimit failed");
        std::vector<UniqueFd> taken;
        // Each `dup` takes the lowest free number until none is left, so the open below finds no
        // descriptor.
        for (int fd; (fd = ::dup(0)) >= 0;) taken.emplace_back(fd);
        FileChannels channels;
        report.expectEqual(raisedNumber([&] { channels.openBinary(1, folder / "one"); }), 67,
                           "open");
        report.expectTrue(!fs::exists(folder / "one"), "nothing created");
        // One freed descriptor is enough for the same open to succeed, which also shows that the
        // refusal left channel 1 free.
        taken.pop_back();
        channels.openBinary(1, folder / "one");
        return report.text();
    });
    EXPECT_EQ(result, "");
}

} // namespace
} // namespace qts
