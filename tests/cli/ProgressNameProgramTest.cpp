// With several inputs, the progress line on a terminal names the one it is on.
#include "cli/StreamSpawn.h"
#include "support/FileBytes.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace qts {
namespace {

TEST(ProgressNameProgram, TheLineNamesTheInputItIsOn) {
    test::TemporaryFolder folder;
    const std::string first = folder / "first.txt", slow = folder / "slow input";
    test::writeFile(first, "\x8f\xe0\xa8\xa2\xa5\xe2\n");
    ASSERT_EQ(::mkfifo(slow.c_str(), 0600), 0);
    const test::PseudoTerminal terminal;
    const UniqueFd nothing(::open("/dev/null", O_RDWR | O_CLOEXEC));
    const pid_t pid = test::startWithStreams(
        {"-f", "cp866", "-t", "utf-8", "-o", "out", "first.txt", "slow input"},
        {nothing.get(), nothing.get(), terminal.slave.get()}, folder.path().string());
    // Opens when the program reaches the second input; the line shows once the run has
    // taken a second, at the next block that comes.
    UniqueFd feed(::open(slow.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(feed.valid());
    const std::string block(64 * 1024, '\xa0');
    std::string shown;
    for (int round = 0; round < 600 && shown.find("slow input") == std::string::npos; ++round) {
        ASSERT_EQ(::write(feed.get(), block.data(), block.size()),
                  static_cast<ssize_t>(block.size()));
        pollfd ready{terminal.master.get(), POLLIN, 0};
        ::poll(&ready, 1, 100);
        shown += terminal.readAvailable();
    }
    feed.reset();
    EXPECT_EQ(test::waitForExit(pid), 0);
    shown += terminal.readAvailable();
    EXPECT_NE(shown.find("\r'slow input'  "), std::string::npos) << shown;
    // Erased at the end: nothing of it stays on the screen.
    EXPECT_TRUE(shown.ends_with("\r\x1b[K")) << shown;
}

} // namespace
} // namespace qts
