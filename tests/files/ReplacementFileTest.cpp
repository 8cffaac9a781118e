// The new file of an output on its way to the target: nameless until complete, named and
// put in place by commit, following links to files that do not exist yet.
#include "files/ReplacementFile.h"

#include "files/ChannelTestSupport.h"
#include "files/FileFailure.h"
#include "support/TemporaryFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace qts {
namespace {

namespace fs = std::filesystem;

// Sorted so that the comparison does not hang on directory order; hidden names are listed as well.
std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A short write counts as a failure, but the assertion leaves only this function, not the test
// that called it.
void put(int fd, std::string_view bytes) {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

TEST(ReplacementFile, TheNewFileHasNoNameUntilItIsPutInPlace) {
    test::TemporaryFolder folder;
    const std::string target = folder / "target.txt";
    test::writeWholeFile(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    {
        ReplacementFile replacement(target);
        put(replacement.fd(), "new");
        // The bytes are already written and the descriptor is open, yet a temporary file with any
        // name in this folder would appear in the list.
        EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{"target.txt"});
        EXPECT_EQ(test::readWholeFile(target), "old");
        // The object is destroyed right after this, so the checks below also show that the
        // destructor does not undo a commit.
        replacement.commit();
    }
    EXPECT_EQ(test::readWholeFile(target), "new");
    EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{"target.txt"});
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST(ReplacementFile, OneThatGoesWithoutCommitLeavesNothing) {
    test::TemporaryFolder folder;
    const std::string target = folder / "target.txt";
    {
        // The target does not exist beforehand, so the folder must end up entirely empty.
        ReplacementFile replacement(target);
        put(replacement.fd(), "never");
    }
    EXPECT_TRUE(entriesOf(folder.path()).empty());
}

TEST(ReplacementFile, ALinkToNothingGetsTheFileItNames) {
    test::TemporaryFolder folder;
    fs::create_directory(folder / "sub");
    // A relative link is resolved from the folder that holds it, not from the working directory,
    // so it leads to sub/named.txt under the temporary folder. Only sub exists so far.
    fs::create_symlink("sub/named.txt", folder / "link");
    {
        ReplacementFile replacement(folder / "link");
        // The link itself exists, but what counts is the file at its end, which does not.
        EXPECT_FALSE(replacement.replacesAFile());
        put(replacement.fd(), "through");
        replacement.commit();
    }
    EXPECT_TRUE(fs::is_symlink(folder / "link"));
    EXPECT_EQ(test::readWholeFile(folder / "sub/named.txt"), "through");
}

TEST(ReplacementFile, AFolderThatTakesNoFileIsNamedInTheFailure) {
    test::TemporaryFolder folder;
    try {
        ReplacementFile replacement(folder / "missing/target.txt");
        // Reached only if the constructor does not throw. FAIL records the failure and returns
        // from the test, so the handler below is not involved.
        FAIL() << "made a file in a folder that does not exist";
    } catch (const FileFailure& failure) {
        EXPECT_EQ(failure.operation, FileOperation::Create);
        EXPECT_EQ(failure.errnoValue, ENOENT);
        // The folder is reported as the target's path up to and including its last slash, so the
        // trailing slash is part of the expected value.
        EXPECT_EQ(failure.temporaryIn, folder / "missing/");
    }
}

} // namespace
} // namespace qts
