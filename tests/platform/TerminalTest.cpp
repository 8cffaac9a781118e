/*
 * Checks how a Terminal takes over a terminal device and gives it back: raw modes, window size,
 * signal handlers and the rule that one exists at a time. Each test opens a pseudo-terminal, keeps
 * its modes in before_ and passes the slave's path to Terminal, while the fixture's own
 * descriptors observe the result from outside. The way out by a signal needs a process that really
 * dies, so there a forked child takes the terminal over and the parent examines what it leaves
 * behind.
 */
#include "platform/Terminal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>

namespace qts {
namespace {

// Compares the control characters too, since raw mode sets VMIN and VTIME among them.
bool sameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc);
}

// A pseudo-terminal whose slave plays the controlling terminal.
class TerminalTest : public ::testing::Test {
protected:
    void openPty(unsigned short columns, unsigned short rows) {
        winsize size{};
        size.ws_col = columns;
        size.ws_row = rows;
        ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
        path_ = ::ttyname(slave_);
        ASSERT_EQ(::tcgetattr(slave_, &before_), 0);
    }
    void SetUp() override { openPty(100, 40); }
    void TearDown() override {
        ::close(master_);
        ::close(slave_);
    }

    termios modesNow() const {
        termios now{};
        ::tcgetattr(slave_, &now);
        return now;
    }

    // Non-blocking, so the loop ends once the master has nothing more to give.
    std::string drainMaster() const {
        ::fcntl(master_, F_SETFL, O_NONBLOCK);
        std::string out;
        char buffer[1024];
        ssize_t n;
        while ((n = ::read(master_, buffer, sizeof buffer)) > 0) out.append(buffer, n);
        return out;
    }

    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    termios before_{};
};

TEST_F(TerminalTest, RawModeIsAppliedAndGivenBack) {
    {
        Terminal terminal(path_.c_str());
        ASSERT_TRUE(terminal.present());
        const termios raw = modesNow();
        EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
        EXPECT_EQ(raw.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR), 0u);
        EXPECT_EQ(raw.c_oflag & OPOST, 0u);
        EXPECT_EQ(raw.c_cc[VMIN], 1);
        EXPECT_EQ(raw.c_cc[VTIME], 0);
    }
    EXPECT_TRUE(sameModes(modesNow(), before_));
}

TEST_F(TerminalTest, SizeComesFromTheTerminal) {
    Terminal terminal(path_.c_str());
    EXPECT_EQ(terminal.width(), 100);
    EXPECT_EQ(terminal.height(), 40);
}

TEST_F(TerminalTest, ZeroSizeMeansTheStandardScreen) {
    // Closes the pair SetUp opened before its descriptors are overwritten; the fixture's later
    // TearDown closes the new pair.
    TearDown();
    openPty(0, 0);
    Terminal terminal(path_.c_str());
    EXPECT_TRUE(terminal.present());
    EXPECT_EQ(terminal.width(), 80);
    EXPECT_EQ(terminal.height(), 25);
}

TEST_F(TerminalTest, NoTerminalIsAbsentWithTheStandardSize) {
    // The first path cannot be opened at all; the second opens but is not a terminal. Both must
    // end the same way.
    for (const char* path : {"/nonexistent/tty", "/dev/null"}) {
        Terminal terminal(path);
        EXPECT_FALSE(terminal.present()) << path;
        EXPECT_EQ(terminal.fd(), -1);
        EXPECT_EQ(terminal.width(), 80);
        EXPECT_EQ(terminal.height(), 25);
    }
}

// The limit is on living objects: once the first has ended, the same path can be taken again.
TEST_F(TerminalTest, OnlyOneAtATime) {
    {
        Terminal first(path_.c_str());
        EXPECT_THROW(Terminal second(path_.c_str()), std::logic_error);
    }
    Terminal again(path_.c_str());
    EXPECT_TRUE(again.present());
}

TEST_F(TerminalTest, SigwinchAsksForARepaintAndSignalsTheNotice) {
    Terminal terminal(path_.c_str());
    EXPECT_FALSE(terminal.resized().load());
    pollfd notice{terminal.resizeNotice(), POLLIN, 0};
    ASSERT_EQ(::poll(&notice, 1, 0), 0);
    // An unlikely value is planted in errno; raise() returns only after the handler has run in
    // this thread, so a change by the handler would be seen.
    errno = EDOM;
    ::raise(SIGWINCH);
    EXPECT_EQ(errno, EDOM) << "the handler must leave errno alone";
    EXPECT_TRUE(terminal.resized().exchange(false));
    // The flag and the notice are separate: clearing the flag leaves the notice readable for
    // whoever polls it.
    EXPECT_EQ(::poll(&notice, 1, 0), 1);
}

void customHandler(int) {}

// SIGTERM starts with a handler and SIGHUP as ignored, so both rules show in one run. The
// dispositions saved at the start are put back at the end for the tests that follow.
TEST_F(TerminalTest, PreviousDispositionsComeBackAndIgnoredSignalsStayIgnored) {
    struct sigaction custom{}, ignore{}, saveTerm{}, saveHup{};
    custom.sa_handler = customHandler;
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGTERM, &custom, &saveTerm);
    ::sigaction(SIGHUP, &ignore, &saveHup);
    {
        Terminal terminal(path_.c_str());
        struct sigaction during{};
        ::sigaction(SIGTERM, nullptr, &during);
        EXPECT_NE(during.sa_handler, customHandler);
        ::sigaction(SIGHUP, nullptr, &during);
        EXPECT_EQ(during.sa_handler, SIG_IGN);
    }
    struct sigaction after{};
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, customHandler);
    ::sigaction(SIGTERM, &saveTerm, nullptr);
    ::sigaction(SIGHUP, &saveHup, nullptr);
}

// How a child that has taken the terminal over comes to its end.
enum class Death { SentFromOutside, Fault };

struct SignalCase {
    int signal;
    Death death;
};

// GoogleTest finds this by the argument's type and prints "SEGV from a fault", for example, in
// place of the raw bytes.
void PrintTo(const SignalCase& c, std::ostream* out) {
    *out << sigabbrev_np(c.signal) << (c.death == Death::Fault ? " from a fault" : " sent");
}

class TerminalSignalTest : public TerminalTest, public ::testing::WithParamInterface<SignalCase> {};

// The child takes the terminal over, reports through the pipe and then dies by the signal. The
// parent waits for its end before it looks at the terminal, so the restoring is complete by then
// or did not happen.
TEST_P(TerminalSignalTest, ModesAreGivenBackWhenTheProcessDies) {
    const SignalCase c = GetParam();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The deaths are intended, so no core files are wanted.
        rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        Terminal terminal(path_.c_str());
        if (!terminal.present()) ::_exit(2);
        (void)!::write(ready[1], "r", 1);
        if (c.death == Death::Fault) {
            volatile std::uintptr_t unmapped = 16; // not null, which UBSan would catch first
            *reinterpret_cast<volatile int*>(unmapped) = 1;
        }
        // The child never leaves this scope, so the destructor cannot run and only the signal's
        // handling can give the modes back.
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    // The parent has closed its write end, so a child that dies early makes this read return 0
    // instead of blocking.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the child did not take the terminal over";
    ::close(ready[0]);
    // A child with a fault may be dead already and the modes given back, so raw mode can be
    // checked only where the parent sends the signal.
    if (c.death == Death::SentFromOutside) {
        EXPECT_FALSE(sameModes(modesNow(), before_)) << "raw mode in force in the child";
        ::kill(child, c.signal);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    // Restoring must not swallow the signal: the parent still has to see the process as killed by
    // it.
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_TRUE(sameModes(modesNow(), before_));
    EXPECT_NE(drainMaster().find(Terminal::screenModesReset), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalSignalTest,
                         ::testing::Values(SignalCase{SIGTERM, Death::SentFromOutside},
                                           SignalCase{SIGHUP, Death::SentFromOutside},
                                           SignalCase{SIGINT, Death::SentFromOutside},
                                           SignalCase{SIGSEGV, Death::SentFromOutside},
                                           SignalCase{SIGABRT, Death::SentFromOutside},
                                           SignalCase{SIGSEGV, Death::Fault}),
                         [](const auto& info) {
                             // Test names must be unique, and SIGSEGV occurs twice: the suffix
                             // makes them SEGVSent and SEGVFault.
                             return std::string(sigabbrev_np(info.param.signal)) +
                                    (info.param.death == Death::Fault ? "Fault" : "Sent");
                         });

} // namespace
} // namespace qts
