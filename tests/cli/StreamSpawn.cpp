/*
 * Starts the built program in a forked child, sets up its session, size limit, streams and folder
 * there, then executes it. Arguments are prepared before the fork, and a failure in the child
 * shows only as status 127. A started program must be waited for once, which also reaps it.
 */
#include "cli/StreamSpawn.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <stdlib.h>
#include <unistd.h>
#include <sys/wait.h>

#include <stdexcept>

extern char** environ;

namespace qts::test {

namespace {

// A program that runs away (writing into its own input) ends at this size instead of filling
// the disk.
constexpr rlim_t fileSizeLimit = 64u << 20;

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void become(char* const* argv, std::array<int, 3> streams, const char* folder) {
    if (::setsid() < 0) _exit(127);
    const rlimit size{fileSizeLimit, fileSizeLimit};
    if (::setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(127);
    // Moved out of the way first, so that no stream's descriptor is one of 0 to 2.
    for (int& fd : streams)
        if (fd != closedStream && (fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3)) < 0) _exit(127);
    // dup2 clears close-on-exec, so 0 to 2 survive the exec while the copies from 3 up close. For
    // streams {1, 0, 2}, copying without the move above would overwrite 0 before it was read.
    for (int fd = 0; fd < 3; ++fd) {
        if (streams[fd] == closedStream) ::close(fd);
        else if (::dup2(streams[fd], fd) < 0) _exit(127);
    }
    if (folder != nullptr && ::chdir(folder) != 0) _exit(127);
    ::execve(argv[0], argv, environ);
    _exit(127);
}

} // namespace

pid_t startWithStreams(const std::vector<std::string>& args, std::array<int, 3> streams,
                       const std::string& folder) {
    // Built before the fork, since allocating is not async-signal-safe. The pointers borrow from
    // args.
    std::vector<char*> argv = {const_cast<char*>(QTS_BINARY_PATH)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) become(argv.data(), streams, folder.empty() ? nullptr : folder.c_str());
    return pid;
}

int runWithStreams(const std::vector<std::string>& args, std::array<int, 3> streams,
                   const std::string& folder) {
    return waitForExit(startWithStreams(args, streams, folder));
}

int waitForExit(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) throw std::runtime_error("waitpid");
    // Ended by SIGKILL, signal 9, it gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

PseudoTerminal::PseudoTerminal()
    : master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK)) {
    // The slave can be opened only after both calls.
    if (!master.valid() || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0)
        throw std::runtime_error("no pseudo-terminal");
    slave = UniqueFd(::open(::ptsname(master.get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave.valid()) throw std::runtime_error("no pseudo-terminal");
}

std::string PseudoTerminal::readAvailable() const {
    std::string shown;
    char buffer[4096];
    // The master is non-blocking, so with nothing left read returns -1 and ends the loop.
    for (ssize_t n; (n = ::read(master.get(), buffer, sizeof buffer)) > 0;)
        shown.append(buffer, static_cast<std::size_t>(n));
    return shown;
}

} // namespace qts::test
