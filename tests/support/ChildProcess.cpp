/*
 * Runs a test's body in a forked child and carries its verdict back as text through a pipe. The
 * child drops its privileges if asked, runs the body and writes the returned string, while the
 * parent reads to end of file and then reaps it. An empty string means success; failed system
 * calls and caught exceptions come back as text too.
 */
#include "support/ChildProcess.h"

#include "errors/RunTimeError.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

namespace qts::test {

namespace {

constexpr uid_t nobody = 65534;

std::string runBody(const std::function<std::string()>& body, ChildUser user) {
    if (user == ChildUser::Unprivileged) {
        if (std::string failure = becomeUnprivileged(); !failure.empty()) return failure;
    }
    try {
        return body();
    } catch (const RunTimeError& error) {
        return "unexpected run-time error " + std::to_string(error.number());
    } catch (const std::exception& error) {
        return std::string("unexpected exception: ") + error.what();
    }
}

void writeAll(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put <= 0 && errno != EINTR) return;
        if (put > 0) done += static_cast<std::size_t>(put);
    }
}

} // namespace

std::string becomeUnprivileged() {
    if (::geteuid() != 0) return "";
    // The user goes last: once the process stops being root it may no longer change its groups.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
        ::setresuid(nobody, nobody, nobody) != 0)
        return std::string("cannot become nobody: ") + std::strerror(errno);
    return "";
}

std::string runInChild(const std::function<std::string()>& body, ChildUser user) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return std::string("pipe: ") + std::strerror(errno);
    const pid_t pid = ::fork();
    if (pid < 0) return std::string("fork: ") + std::strerror(errno);
    if (pid == 0) {
        ::close(pipeFds[0]);
        writeAll(pipeFds[1], runBody(body, user));
        ::_exit(0); // no exit handlers, no leak check of the parent's copy
    }
    ::close(pipeFds[1]);
    std::string result;
    char chunk[512];
    // End of file comes only when no write end is open, hence the parent's close above. Reading
    // precedes waitpid because a child with more text than the pipe holds cannot exit until
    // someone reads it.
    for (;;) {
        const ssize_t got = ::read(pipeFds[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        result.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Text that arrived before the death stays in front of the cause.
    if (WIFSIGNALED(status))
        return result + "child died of signal " + std::to_string(WTERMSIG(status));
    if (WEXITSTATUS(status) != 0)
        return result + "child exited " + std::to_string(WEXITSTATUS(status));
    return result;
}

std::string skipReason(const std::string& childResult) {
    // Only a mark at position 0 counts: "skip: no root" gives "no root".
    if (childResult.rfind(skipMark, 0) != 0) return "";
    return childResult.substr(skipMark.size());
}

} // namespace qts::test
