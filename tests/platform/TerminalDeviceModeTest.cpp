/*
 * Checks on a real pseudo-terminal that a TerminalDeviceMode puts the terminal into raw mode while
 * it lives and gives the earlier modes back, either at its end or at restore(). SetUp opens a
 * fresh master and slave for each test and keeps the slave's modes in cooked_, and the tests
 * compare what the slave reports later with that copy.
 */
#include "platform/TerminalDeviceMode.h"

#include "posix/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace qts {
namespace {

class TerminalDeviceModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        master_.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        ASSERT_TRUE(master_.valid());
        ASSERT_EQ(::grantpt(master_.get()), 0);
        ASSERT_EQ(::unlockpt(master_.get()), 0);
        // The slave opens only after grantpt and unlockpt; O_NOCTTY keeps it from becoming the
        // test's controlling terminal.
        slave_.reset(::open(::ptsname(master_.get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
        ASSERT_TRUE(slave_.valid());
        ASSERT_EQ(::tcgetattr(slave_.get(), &cooked_), 0);
    }

    termios current() const {
        termios modes{};
        ::tcgetattr(slave_.get(), &modes);
        return modes;
    }

    // Compares the flag words only, not c_cc, where VMIN and VTIME are.
    static bool same(const termios& a, const termios& b) {
        return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
               a.c_lflag == b.c_lflag;
    }

    UniqueFd master_;
    UniqueFd slave_;
    termios cooked_{};
};

TEST_F(TerminalDeviceModeTest, RawWhileItLivesAndGivenBackAfter) {
    {
        TerminalDeviceMode mode(slave_.get());
        const termios raw = current();
        EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(raw.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
        EXPECT_EQ(raw.c_oflag & OPOST, 0u);
        EXPECT_EQ(raw.c_cc[VMIN], 1);
        EXPECT_EQ(raw.c_cc[VTIME], 0);
    }
    EXPECT_TRUE(same(current(), cooked_));
}

TEST_F(TerminalDeviceModeTest, RestoreGivesBackOnceAndReportsSuccess) {
    TerminalDeviceMode mode(slave_.get());
    EXPECT_EQ(mode.restore(), 0);
    EXPECT_TRUE(same(current(), cooked_));
    // Echo goes off behind the object's back, so a second restore that wrote the modes again would
    // turn it back on.
    termios changed = cooked_;
    changed.c_lflag &= ~ECHO;
    ASSERT_EQ(::tcsetattr(slave_.get(), TCSANOW, &changed), 0);
    EXPECT_EQ(mode.restore(), 0); // already given back: the later change stays
    EXPECT_EQ(current().c_lflag & ECHO, 0u);
}

TEST_F(TerminalDeviceModeTest, OnlyATerminalIsOne) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    UniqueFd reader(fds[0]);
    UniqueFd writer(fds[1]);
    EXPECT_TRUE(TerminalDeviceMode::isTerminal(slave_.get()));
    EXPECT_FALSE(TerminalDeviceMode::isTerminal(reader.get()));
    EXPECT_THROW(TerminalDeviceMode{reader.get()}, std::system_error);
}

} // namespace
} // namespace qts
