/*
 * Starts the built program in a child process and gathers how it ended and what it wrote. The
 * parent prepares the arguments, environment and descriptors, then forks; the child goes through
 * become(), which sets up its session, user, limits and standard streams before exec, while the
 * parent ends in waitFor(). runCli does all this in one call and sends output to scratch files, so
 * the program can write any amount while the parent is still feeding its input. startCli returns
 * at once, and each run it starts needs one finishCli to collect the process and read its errors.
 */
#include "cli/CliRun.h"

#include "support/FileBytes.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace qts::test {

namespace {

// The process id keeps test programs running side by side apart, and the counter separates the
// names within one of them: process 4321 gets qts-cli-4321-1.in, then qts-cli-4321-2.out.
std::string scratchName(const char* what) {
    static int counter = 0;
    return (std::filesystem::temp_directory_path() /
            ("qts-cli-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + what))
        .string();
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void become(char* const* argv, char* const* envp, int in, int out, int err,
                         std::uint64_t limit, bool asNobody,
                         const std::vector<std::pair<int, std::uint64_t>>& limits = {},
                         uid_t asUser = 0) {
    // Succeeds because a newly forked child does not lead a process group. Here and below, a
    // failed step ends the child with status 127, which the parent sees as an ordinary exit with
    // that status.
    if (::setsid() < 0) _exit(127);
    // asNobody wins over asUser, and a user of 0 means the child keeps the identity of the test.
    const uid_t user = asNobody ? nobodyUser : asUser;
    const gid_t group = asNobody ? nobodyGroup : static_cast<gid_t>(asUser);
    // The groups first: only root may change them, and only until it gives up its user.
    if (user != 0 && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0))
        _exit(127);
    // Both the soft and the hard limit are set. The limit also covers standard output and error,
    // as runCli makes them regular files.
    if (limit != 0) {
        const rlimit size{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(127);
    }
    for (const auto& [resource, value] : limits) {
        const rlimit bound{value, value};
        if (::setrlimit(static_cast<__rlimit_resource>(resource), &bound) != 0) _exit(127);
    }
    // The copies made by dup2 do not carry the close-on-exec flag, so streams 0 to 2 stay open in
    // the program while the descriptors they came from close.
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) _exit(127);
    ::execve(argv[0], argv, envp);
    // Reached only if execve failed. _exit leaves out the exit handlers and stdio buffers the
    // child copied from the test.
    _exit(127);
}

// The pointers lead into the strings of `words`, which must stay alive and unchanged until exec;
// the null pointer ends the list as execve requires.
std::vector<char*> argvOf(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

// The test's own environment with `changes` (NAME=value) set over it.
std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
    std::vector<std::string> settings;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view setting(*entry);
        // The '=' stays part of the name, so a change LANG=C replaces LANG=ru_RU.UTF-8 but leaves
        // LANGUAGE=ru alone.
        const std::string_view name = setting.substr(0, setting.find('=') + 1);
        const bool changed = std::ranges::any_of(
            changes, [&](const std::string& change) { return change.starts_with(name); });
        if (!changed) settings.emplace_back(setting);
    }
    settings.insert(settings.end(), changes.begin(), changes.end());
    return settings;
}

CliRun waitFor(pid_t pid) {
    CliRun run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int wstatus = 0;
    for (;;) {
        // Polled without blocking, since waitpid has no timeout of its own. At the deadline the
        // child is killed and then collected, and the run reads as not exited, with SIGKILL as its
        // status.
        const pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wstatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    run.exited = WIFEXITED(wstatus);
    run.status = run.exited ? WEXITSTATUS(wstatus) : WTERMSIG(wstatus);
    return run;
}

} // namespace

CliRun runCli(const CliOptions& options) {
    std::vector<std::string> words{QTS_BINARY_PATH};
    words.insert(words.end(), options.args.begin(), options.args.end());
    // Built before the fork, because allocating memory in the child would not be
    // async-signal-safe.
    std::vector<char*> argv = argvOf(words);
    std::vector<std::string> settings = environmentWith(options.environment);
    std::vector<char*> envp = argvOf(settings);
    const std::string inName = scratchName(".in"), outName = scratchName(".out"),
                      errName = scratchName(".err");
    int in = -1;
    int feed = -1;
    if (options.inputFromPipe) {
        int fds[2];
        // Close-on-exec matters for the write end: if the program inherited it, its own standard
        // input would never come to an end.
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        in = fds[0];
        feed = fds[1];
    } else {
        // The temporary stream is closed at the end of this statement, so the whole input is in
        // the file before it is opened for reading.
        std::ofstream(inName, std::ios::binary) << options.input;
        in = ::open(inName.c_str(), O_RDONLY | O_CLOEXEC);
    }
    const int out = ::open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) become(argv.data(), envp.data(), in, out, err, options.fileSizeLimit,
                         options.asNobody, options.limits, options.asUser);
    ::close(in);
    ::close(out);
    ::close(err);
    if (feed >= 0) {
        // The program reads it all or is gone; a write to a gone reader fails, not kills.
        std::signal(SIGPIPE, SIG_IGN);
        const char* p = options.input.data();
        std::size_t left = options.input.size();
        // A write may take only part of what is left, so the loop moves on by what was accepted.
        // Closing the pipe afterwards is what gives the program its end of input.
        while (left > 0) {
            const ssize_t n = ::write(feed, p, left);
            if (n <= 0) break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        ::close(feed);
    }
    CliRun run = waitFor(pid);
    run.out = readFile(outName);
    run.err = readFile(errName);
    // With input from a pipe there is no .in file; removing a name that does not exist is not an
    // error here.
    for (const auto& name : {inName, outName, errName}) std::filesystem::remove(name);
    return run;
}

StartedCli startCli(const std::vector<std::string>& args, const std::string& errFile) {
    std::vector<std::string> words{QTS_BINARY_PATH};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv = argvOf(words);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    // The background run gets the test's environment unchanged, with no limits and no change of
    // user.
    if (pid == 0) become(argv.data(), environ, in, out, err, 0, false);
    ::close(in);
    ::close(out);
    ::close(err);
    return {pid, errFile};
}

// The 60 seconds count from this call, not from the start. `out` stays empty because standard
// output went to /dev/null, and the error file is left for the caller to remove.
CliRun finishCli(const StartedCli& started) {
    CliRun run = waitFor(started.pid);
    run.err = readFile(started.errFile);
    return run;
}

} // namespace qts::test
