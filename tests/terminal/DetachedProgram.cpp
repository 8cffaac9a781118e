/*
 * Forks, turns the child into the program with a session and standard streams of its own, and
 * polls in the parent until the child ends or the deadline kills it. Either way the child is
 * reaped and its wait status translated.
 */
#include "DetachedProgram.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qts::test {

namespace {

ExitStatus statusOf(int wstatus) {
    if (WIFSIGNALED(wstatus)) return ExitStatus::killedBy(WTERMSIG(wstatus));
    return ExitStatus::exited(WEXITSTATUS(wstatus));
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void becomeProgram(const DetachedOptions& options, char* const* argv) {
    // A step that fails in the child reaches the parent as exit status 127. _exit skips the exit
    // handlers and stdio buffers inherited from the parent.
    const auto fail = [] { _exit(127); };
    if (::setsid() < 0) fail();
    if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0)
        fail();
    // Opened after the chdir, so relative names count from the working directory. O_NOCTTY keeps a
    // session leader from gaining a controlling terminal by opening one.
    const int in = ::open(options.stdinFrom.c_str(), O_RDONLY | O_NOCTTY);
    const int out = ::open(options.stdoutTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0600);
    const int err = ::open(options.stderrTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0600);
    if (in < 0 || out < 0 || err < 0) fail();
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) fail();
    ::execv(argv[0], argv);
    _exit(127);
}

} // namespace

ExitStatus runDetached(const DetachedOptions& options) {
    // Built before the fork, as allocating is not async-signal-safe. argv points into these
    // strings, so they must not change afterwards.
    std::vector<std::string> words{options.program};
    words.insert(words.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) becomeProgram(options, argv.data());

    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    int wstatus = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
        if (done == pid) return statusOf(wstatus);
        if (done < 0 && errno != EINTR)
            throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            // Waits for the killed child so that no zombie stays. If it ended just before the
            // signal, its own status is returned.
            while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {}
            return statusOf(wstatus);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
}

} // namespace qts::test
