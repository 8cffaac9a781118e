// The new file of a target: the target stays as it was until the commit, then is the
// new file whole, with the old one's permissions; a link is followed; without a commit the
// new file goes; a target or folder the user may not write is refused before anything.
#include "files/ReplacementFile.h"

#include "files/FileFailure.h"
#include "support/ChildProcess.h"
#include "support/TemporaryFolder.h"
#include "ChannelTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qts {
namespace {

namespace fs = std::filesystem;
using test::readWholeFile;
using test::TemporaryFolder;
using test::writeWholeFile;

// Directory iteration comes in no set order, so the names are sorted before they are compared with
// a fixed list. Only "." and ".." are left out, so a leftover under a hidden name would show up
// too.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// ASSERT_EQ returns from this helper only, so after a failed or short write the calling test is
// marked failed but runs on.
void writeTo(const ReplacementFile& file, const std::string& text) {
    ASSERT_EQ(::write(file.fd(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky:
// 0100640 gives 0640. stat follows links, and if it fails the zeroed status gives 0.
mode_t modeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

TEST(ReplacementFile, TheTargetIsAsItWasUntilTheCommitThenTheNewFileWhole) {
    TemporaryFolder folder;
    const std::string target = folder / "text.txt";
    writeWholeFile(target, "old");
    // chmod ignores the umask, so the old file has exactly 0640. That differs from the 0644 a new
    // file gets under a umask of 022, which shows whether commit carries the old mode over.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ReplacementFile file(target);
    EXPECT_TRUE(file.replacesAFile());
    writeTo(file, "new text");
    EXPECT_EQ(readWholeFile(target), "old");
    file.commit();
    EXPECT_EQ(readWholeFile(target), "new text");
    EXPECT_EQ(modeOf(target), 0640u);
    // Checked while the object still lives, so commit itself must leave no second name behind, not
    // the destructor.
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"text.txt"});
}

TEST(ReplacementFile, WithoutACommitTheNewFileGoesAndTheTargetStays) {
    TemporaryFolder folder;
    const std::string target = folder / "text.txt";
    writeWholeFile(target, "old");
    {
        // The inner scope ends the object without a commit, so its destructor has run before the
        // folder is looked at.
        ReplacementFile file(target);
        writeTo(file, "half");
    }
    EXPECT_EQ(readWholeFile(target), "old");
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"text.txt"});
}

TEST(ReplacementFile, ANewTargetGetsTheModeANewFileGets) {
    TemporaryFolder folder;
    const std::string target = folder / "new.txt";
    // The umask belongs to the whole process, so it is fixed for the test and put back afterwards.
    // With 022 the expected mode is 0666 without 022, which is 0644.
    const mode_t mask = ::umask(022);
    {
        ReplacementFile file(target);
        EXPECT_FALSE(file.replacesAFile());
        writeTo(file, "created");
        file.commit();
    }
    ::umask(mask);
    EXPECT_EQ(readWholeFile(target), "created");
    EXPECT_EQ(modeOf(target), 0644u);
}

TEST(ReplacementFile, ALinkIsFollowedAndStays) {
    TemporaryFolder folder;
    const std::string real = folder / "real.txt";
    const std::string link = folder / "link.txt";
    writeWholeFile(real, "old");
    fs::create_symlink(real, link);
    ReplacementFile file(link);
    writeTo(file, "through the link");
    file.commit();
    // is_symlink looks at the link itself. A rename onto the link's own name would have left a
    // regular file here and the old text in the real one.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readWholeFile(real), "through the link");
}

// As a user who may not write them (root may write anything).
TEST(ReplacementFile, ATargetOrFolderTheUserMayNotWriteIsRefusedBeforeAnything) {
    TemporaryFolder folder;
    // The unprivileged child can make and rename files here, so a refusal of the read-only target
    // must come from that file's own mode; a rename over it needs only a writable folder.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
    const std::string readOnly = folder / "read-only.txt";
    writeWholeFile(readOnly, "old");
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    const fs::path closed = folder / "closed";
    fs::create_directory(closed);
    // Read and search stay allowed, so the child can still list this folder but cannot add a name
    // to it.
    ASSERT_EQ(::chmod(closed.c_str(), 0555), 0);
    const std::string result = test::runInChild(
        [&] {
            test::ChildReport report;
            // Only the constructor runs, so the refusal has to come before any write or commit. A
            // target that is accepted gives -1.
            const auto operationFor = [](const std::string& target) -> int {
                try {
                    ReplacementFile file(target);
                } catch (const FileFailure& failure) {
                    return static_cast<int>(failure.operation);
                }
                return -1;
            };
            report.expectEqual(operationFor(readOnly), static_cast<int>(FileOperation::Write),
                               "a read-only target");
            report.expectEqual(operationFor(closed / "new.txt"),
                               static_cast<int>(FileOperation::Create), "a closed folder");
            // The two names are read-only.txt and closed; a third would be something left by a
            // refused attempt.
            report.expectEqual(namesIn(folder.path()).size(), 2u, "names beside them");
            report.expectEqual(namesIn(closed).size(), 0u, "names in the closed folder");
            return report.text();
        },
        test::ChildUser::Unprivileged);
    // The skip is decided first, because a reason to skip also arrives in the result and would
    // fail the comparison with an empty text.
    if (const std::string skip = test::skipReason(result); !skip.empty()) GTEST_SKIP() << skip;
    EXPECT_EQ(result, "");
}

} // namespace
} // namespace qts
