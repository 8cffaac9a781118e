// The built program when standard output refuses what it writes: the message gives the
// cause of the write that failed, whatever other failures came between.
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace qts {
namespace {

// Standard error as the program wrote it, with standard output on /dev/full.
std::string errorsIntoFullDevice(std::vector<std::string> words, const std::string& errFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return "not started";
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::ifstream in(errFile, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WriteFailureCauseProgram, DetectIntoAFullDeviceSaysTheDeviceIsFull) {
    test::TemporaryFolder folder;
    const std::string text = folder / "text.txt";
    std::ofstream(text) << "plain text\n";
    // A missing file makes the program flush what it has written before it says so; the
    // flush fails and drops it. A second missing file leaves its own errno behind.
    const std::vector<std::string> cases[] = {
        {text, folder / "missing"},
        {text, folder / "missing", folder / "missing-too"},
    };
    for (const auto& inputs : cases) {
        SCOPED_TRACE(inputs.size());
        std::vector<std::string> words{QTS_BINARY_PATH, "--detect"};
        words.insert(words.end(), inputs.begin(), inputs.end());
        const std::string err = errorsIntoFullDevice(words, folder / "err.txt");
        EXPECT_NE(err.find("qts-decoder: (standard output): cannot write: No space left on device\n"),
                  std::string::npos)
            << err;
    }
}

} // namespace
} // namespace qts
