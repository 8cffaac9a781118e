// The built program answers its command line before it touches anything: run through pipes
// with no controlling terminal, and run with a pseudo-terminal as its terminal.
#include "cli/CommandLine.h"
#include "posix/UniqueFd.h"
#include "support/MemoryStream.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace qts {
namespace {

struct Pipe {
    UniqueFd read, write;
};

Pipe makePipe() {
    int fds[2] = {-1, -1};
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// The parent keeps its own end of the terminal open, so what the program wrote stays
// readable on the master after the program has gone.
struct Terminal {
    UniqueFd master;
    UniqueFd slave;
    std::string slaveName;
};

Terminal openTerminal() {
    Terminal terminal;
    terminal.master = UniqueFd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    EXPECT_GE(terminal.master.get(), 0);
    EXPECT_EQ(::grantpt(terminal.master.get()), 0);
    EXPECT_EQ(::unlockpt(terminal.master.get()), 0);
    terminal.slaveName = ::ptsname(terminal.master.get());
    terminal.slave = UniqueFd(::open(terminal.slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    EXPECT_GE(terminal.slave.get(), 0);
    return terminal;
}

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
    std::string shown; // what reached the terminal, with the terminal's CRs taken out
};

// Reads the pipes to their end without letting one of them fill up.
void drain(std::vector<std::pair<int, std::string*>> streams) {
    std::vector<pollfd> fds;
    for (const auto& stream : streams) fds.push_back({stream.first, POLLIN, 0});
    for (std::size_t open = fds.size(); open > 0;) {
        ASSERT_GE(::poll(fds.data(), fds.size(), 10'000), 1) << "the program does not end";
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                streams[i].second->append(buffer, static_cast<std::size_t>(n));
            } else {
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

std::string readShown(int master) {
    std::string shown;
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) {
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != '\r') shown.push_back(buffer[i]);
        }
    }
    return shown;
}

// Runs the program in a session of its own, standard error always a pipe. Without a
// terminal, standard input is an empty pipe and standard output a pipe; with one, the
// terminal is standard input, standard output and the controlling terminal.
ProgramRun runProgram(const std::vector<std::string>& args, Terminal* terminal) {
    ProgramRun run;
    Pipe in = makePipe(), out = makePipe(), err = makePipe();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (terminal != nullptr) {
        // Opened once the new session has begun, the terminal becomes its controlling one.
        posix_spawn_file_actions_addopen(&actions, 0, terminal->slaveName.c_str(), O_RDWR, 0);
        posix_spawn_file_actions_adddup2(&actions, 0, 1);
    } else {
        posix_spawn_file_actions_adddup2(&actions, in.read.get(), 0);
        posix_spawn_file_actions_adddup2(&actions, out.write.get(), 1);
    }
    posix_spawn_file_actions_adddup2(&actions, err.write.get(), 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    std::vector<char*> argv = {const_cast<char*>(QTS_BINARY_PATH)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, QTS_BINARY_PATH, &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    EXPECT_EQ(spawned, 0) << QTS_BINARY_PATH;
    if (spawned != 0) return run;

    in.write.reset();
    out.write.reset();
    err.write.reset();
    std::vector<std::pair<int, std::string*>> streams = {{err.read.get(), &run.err}};
    if (terminal == nullptr) streams.push_back({out.read.get(), &run.out});
    drain(streams);

    int waitStatus = 0;
    EXPECT_EQ(::waitpid(pid, &waitStatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(waitStatus)) << "wait status " << waitStatus;
    if (WIFEXITED(waitStatus)) run.status = WEXITSTATUS(waitStatus);
    if (terminal != nullptr) run.shown = readShown(terminal->master.get());
    return run;
}

// What the command line writes on standard output, taken in-process.
std::string standardOutputOf(const std::vector<std::string>& args) {
    test::MemoryStream out, err;
    const std::vector<std::string_view> views(args.begin(), args.end());
    handleCommandLine(views, out.file(), err.file());
    return out.text();
}

constexpr std::string_view refusal = "qts-decoder: unrecognized option '--bogus'\n"
                                     "Try 'qts-decoder --help' for more information.\n";

struct Case {
    std::vector<std::string> args;
    int status;
    bool answersOnStandardOutput;
};

const std::vector<Case> cases = {
    {{"--help"}, 0, true},
    {{"--version"}, 0, true},
    {{"--bogus"}, status::commandLineMisuse, false},
};

TEST(CommandLineProgram, AnswersThroughPipesWithNoTerminal) {
    for (const Case& c : cases) {
        const ProgramRun run = runProgram(c.args, nullptr);
        EXPECT_EQ(run.status, c.status) << c.args[0];
        EXPECT_EQ(run.out, c.answersOnStandardOutput ? standardOutputOf(c.args) : "")
            << c.args[0];
        EXPECT_EQ(run.err, c.answersOnStandardOutput ? "" : refusal) << c.args[0];
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << c.args[0];
    }
}

TEST(CommandLineProgram, LeavesItsTerminalAsItWas) {
    for (const Case& c : cases) {
        Terminal terminal = openTerminal();
        termios before{}, after{};
        ASSERT_EQ(::tcgetattr(terminal.slave.get(), &before), 0);
        const ProgramRun run = runProgram(c.args, &terminal);
        ASSERT_EQ(::tcgetattr(terminal.slave.get(), &after), 0);

        EXPECT_EQ(run.status, c.status) << c.args[0];
        EXPECT_EQ(run.shown, c.answersOnStandardOutput ? standardOutputOf(c.args) : "")
            << c.args[0];
        EXPECT_EQ(run.err, c.answersOnStandardOutput ? "" : refusal) << c.args[0];
        EXPECT_EQ(before.c_iflag, after.c_iflag) << c.args[0];
        EXPECT_EQ(before.c_oflag, after.c_oflag) << c.args[0];
        EXPECT_EQ(before.c_lflag, after.c_lflag) << c.args[0];
        EXPECT_EQ(std::string(before.c_cc, before.c_cc + NCCS),
                  std::string(after.c_cc, after.c_cc + NCCS))
            << c.args[0];
    }
}

} // namespace
} // namespace qts
