// The built program from a regular file to standard output while the file changes: with
// --strict the file is checked, then converted, and a file that changes between the two must
// not end as a success with part of a result; without it, a file cut short while it is read
// must not either, nor be taken for a text whose last character is cut.
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace qts {
namespace {

const std::string russian = "Широкая электрификация южных губерний даст мощный толчок подъёму "
                            "сельского хозяйства.\n";

struct Finished {
    int status = -1;
    std::string err;
};

// Runs the program with standard output a pipe, and calls `change` once its first bytes
// arrive: the check is over then, and the conversion has just begun writing. The pipe is
// drained only after, so the conversion has read no more of the file than the pipe holds
// and a few blocks.
template <typename Change>
Finished convertChanging(const std::string& name, const std::string& errFile, Change change, bool strict = true) {
    int out[2];
    if (::pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    std::vector<std::string> words = {QTS_BINARY_PATH, "-f", "utf-8", "-t", "cp1251", name};
    if (strict) words.insert(words.begin() + 1, "--strict");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return {};
    }
    char byte;
    const bool begun = ::read(out[0], &byte, 1) == 1;
    if (begun) change();
    char buffer[1 << 16];
    while (::read(out[0], buffer, sizeof buffer) > 0) {
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::ifstream in(errFile, std::ios::binary);
    Finished finished{WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                      {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}};
    return finished;
}

TEST(StrictChangingFileProgram, AFileThatChangesAfterItsCheckEndsInAFailure) {
    std::string text;
    while (text.size() < (16u << 20)) text += russian;
    struct Case {
        const char* what;
        void (*change)(const std::string& name, std::size_t size);
    };
    const Case cases[] = {
        {"its end no longer valid UTF-8",
         [](const std::string& name, std::size_t size) {
             const int fd = ::open(name.c_str(), O_WRONLY);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::pwrite(fd, "\xFF", 1, static_cast<off_t>(size - 2)), 1);
             ::close(fd);
         }},
        {"grown", [](const std::string& name, std::size_t) { std::ofstream(name, std::ios::app) << russian; }},
        {"cut short", [](const std::string& name, std::size_t size) { std::filesystem::resize_file(name, size / 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TemporaryFolder folder;
        const std::string name = folder / "in.txt";
        std::ofstream(name, std::ios::binary) << text;
        const Finished run = convertChanging(name, folder / "err.txt", [&] { c.change(name, text.size()); });
        EXPECT_EQ(run.status, 62) << run.err;
        EXPECT_NE(run.err.find("qts-decoder: " + name + ": changed while it was read"), std::string::npos)
            << run.err;
    }
}

// Cut short while it is converted, at a character's start and through a character: the
// conversion ends where the file now does, and says the file changed.
TEST(ChangingFileProgram, AFileCutShortWhileItIsConvertedEndsInAFailure) {
    std::string text;
    while (text.size() < (64u << 20)) text += russian;
    for (const std::size_t cut : {std::size_t{8} << 20, (std::size_t{8} << 20) + 1}) {
        SCOPED_TRACE(cut);
        test::TemporaryFolder folder;
        const std::string name = folder / "in.txt";
        std::ofstream(name, std::ios::binary) << text;
        const Finished run = convertChanging(
            name, folder / "err.txt", [&] { std::filesystem::resize_file(name, cut); }, false);
        EXPECT_EQ(run.status, 62) << run.err;
        EXPECT_NE(run.err.find("qts-decoder: " + name + ": changed while it was read (" + std::to_string(text.size()) +
                               " bytes when it was opened, " + std::to_string(cut) + " now)"),
                  std::string::npos)
            << run.err;
    }
}

} // namespace
} // namespace qts
