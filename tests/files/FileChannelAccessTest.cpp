/*
 * Tests which accesses a channel gets when the system grants only some of them, and which run-time
 * error number stands for each refusal. The causes range from permission bits and closed folders
 * to leases, a running program and a read-only file system. Except for the running program, each
 * case works in a child process, which can drop its rights, ignore a signal or mount without
 * touching the test process. The child gathers mismatches in a report and returns its text: an
 * empty one means success, a marked one that the case is to be skipped.
 */
#include "files/FileChannels.h"

#include "files/ChannelTestSupport.h"
#include "support/ChildProcess.h"
#include "support/TemporaryFolder.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace qts {
namespace {

namespace fs = std::filesystem;
using test::bytesOf;
using test::ChildReport;
using test::raisedNumber;
using test::readOnChannel;
using test::readWholeFile;
using test::refusalNumber;
using test::writeOnChannel;
using test::writeWholeFile;

// Permission cases run as an unprivileged user: root may write anything.
class FileChannelAccessTest : public ::testing::Test {
protected:
    // The unprivileged child may be another user than the folder's owner and must still be able to
    // create files here; otherwise the folder would add permission errors of its own.
    void SetUp() override { ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0); }

    // The mode is set after the content is written, since a mode such as 0444 would refuse the
    // write to an ordinary user. chmod also ignores the umask, so the bits are exactly the ones
    // asked for.
    std::string makeFile(std::string_view name, std::string_view content, mode_t mode) {
        const std::string path = folder / name;
        writeWholeFile(path, content);
        ::chmod(path.c_str(), mode);
        return path;
    }

    test::TemporaryFolder folder;
};

struct AccessCase {
    mode_t mode;
    int openNumber; // 0: it opens
    bool readable;
    bool writable;
    int readNumber;
    int writeNumber;
};

TEST_F(FileChannelAccessTest, EachAccessTheFileGrantsIsTriedInTurn) {
    const AccessCase cases[] = {
        {0666, 0, true, true, 0, 0},
        {0444, 0, true, false, 0, 75},
        {0222, 0, false, true, 75, 0},
        {0000, 75, false, false, 0, 0},
    };
    // The files are made in the parent, before any rights are dropped. Each name carries its mode
    // in decimal, so 0444 gives mode292.
    std::vector<std::string> names;
    for (const AccessCase& c : cases)
        names.push_back(makeFile("mode" + std::to_string(c.mode), "data", c.mode));
    const std::string result = test::runInChild(
        [&] {
            ChildReport report;
            for (std::size_t i = 0; i < std::size(cases); ++i) {
                const AccessCase& c = cases[i];
                const std::string what = "mode " + std::to_string(c.mode) + ": ";
                FileChannels channels;
                report.expectEqual(
                    raisedNumber([&] { channels.openBinary(1, names[i], WhenMissing::Fail); }),
                    c.openNumber, what + "open");
                // Mode 0000 ends here, having raised 75, so the last two numbers of its row are
                // never compared.
                if (!channels.isOpen(1)) continue;
                report.expectEqual(channels.channel(1).readable, c.readable, what + "readable");
                report.expectEqual(channels.channel(1).writable, c.writable, what + "writable");
                // The open itself succeeded; the refusal is worked out from the error the channel
                // kept for the access it could not get. For 0444 a read gives 0 and a write 75.
                report.expectEqual(refusalNumber(channels.channel(1), FileOperation::Read),
                                   c.readNumber, what + "read");
                report.expectEqual(refusalNumber(channels.channel(1), FileOperation::Write),
                                   c.writeNumber, what + "write");
            }
            return report.text();
        },
        test::ChildUser::Unprivileged);
    EXPECT_EQ(result, "");
    EXPECT_EQ(readWholeFile(names[1]), "data"); // the read-only one
}

TEST_F(FileChannelAccessTest, AReadOnlySourceConverts) {
    const std::string source = makeFile("source", "read me", 0444);
    const std::string target = folder / "target";
    const std::string result = test::runInChild(
        [&] {
            ChildReport report;
            FileChannels channels;
            channels.openBinary(1, source, WhenMissing::Fail);
            channels.openBinary(2, target);
            const std::int64_t length = channels.channelLength(1);
            std::string text = readOnChannel(channels, 1, 0, static_cast<std::size_t>(length));
            for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            report.expectTrue(writeOnChannel(channels, 2, 0, bytesOf(text)), "written");
            channels.truncateChannel(2, length);
            channels.closeChannels({1, 2});
            return report.text();
        },
        test::ChildUser::Unprivileged);
    EXPECT_EQ(result, "");
    EXPECT_EQ(readWholeFile(target), "READ ME");
    EXPECT_EQ(readWholeFile(source), "read me");
}

TEST_F(FileChannelAccessTest, AReadOnlyTargetRefusesToChange) {
    const std::string target = makeFile("target", "keep me", 0444);
    const std::string result = test::runInChild(
        [&] {
            ChildReport report;
            FileChannels channels;
            // Without the forWriting rule the open falls back to read-only access, so the refusal
            // shows up only when a write or a change of length is asked for.
            channels.openBinary(2, target);
            report.expectEqual(refusalNumber(channels.channel(2), FileOperation::Write), 75,
                               "write");
            report.expectEqual(raisedNumber([&] { channels.truncateChannel(2, 2); }), 75,
                               "truncate");
            channels.truncateChannel(2, 7); // its length already: nothing to change
            return report.text();
        },
        test::ChildUser::Unprivileged);
    EXPECT_EQ(result, "");
    EXPECT_EQ(readWholeFile(target), "keep me");
}

// A file to be written must open for writing: read-only access is no fall-back for it.
TEST_F(FileChannelAccessTest, AReadOnlyFileOpenedForWritingIsRefusedAtOnce) {
    const std::string target = makeFile("target", "keep me", 0444);
    const std::string result = test::runInChild(
        [&] {
            ChildReport report;
            FileChannels channels;
            report.expectEqual(raisedNumber([&] {
                                   channels.openBinary(2, target, OpenRules{.forWriting = true});
                               }),
                               75, "open for writing");
            report.expectTrue(!channels.isOpen(2), "nothing left open");
            channels.openBinary(1, target, OpenRules{.whenMissing = WhenMissing::Fail,
                                                     .regularFileOnly = true});
            report.expectTrue(channels.channel(1).readable, "a source still opens to be read");
            return report.text();
        },
        test::ChildUser::Unprivileged);
    EXPECT_EQ(result, "");
    EXPECT_EQ(readWholeFile(target), "keep me");
}

TEST_F(FileChannelAccessTest, FoldersThatRefuseLeaveNothingBehind) {
    fs::create_directory(folder / "closed");
    ::chmod((folder / "closed").c_str(), 0555); // one may look, not add
    fs::create_directory(folder / "private");
    ::chmod((folder / "private").c_str(), 0000); // one may not even look
    const std::string result = test::runInChild(
        [&] {
            ChildReport report;
            FileChannels channels;
            // Mode 0555 lets a name be looked up, so the kernel can tell that the file is missing:
            // 53 when it must exist, 75 when creating it is refused.
            report.expectEqual(raisedNumber([&] { channels.openBinary(1, folder / "closed/new"); }),
                               75, "create in a closed folder");
            report.expectEqual(raisedNumber([&] {
                                   channels.openBinary(1, folder / "closed/new", WhenMissing::Fail);
                               }),
                               53, "missing in a closed folder");
            // Without search permission the lookup itself fails, so whether the file exists stays
            // unknown and the number is 75.
            report.expectEqual(
                raisedNumber([&] { channels.openBinary(1, folder / "private/new"); }), 75,
                "create in a private folder");
            return report.text();
        },
        test::ChildUser::Unprivileged);
    EXPECT_EQ(result, "");
    ::chmod((folder / "private").c_str(), 0700);
    EXPECT_TRUE(fs::is_empty(folder / "closed"));
    EXPECT_TRUE(fs::is_empty(folder / "private"));
}

// A file under another's write lease refuses every access: a lock violation. Under a read
// lease it opens for reading only, and writing is refused as locked.
TEST_F(FileChannelAccessTest, ALeasedFileIsLocked) {
    const std::string writeLeased = makeFile("write-leased", "w", 0644);
    const std::string readLeased = makeFile("read-leased", "r", 0644);
    const std::string result = test::runInChild([&] {
        ChildReport report;
        // The lease holder is told of each breaking open by SIGIO; it only holds on.
        ::signal(SIGIO, SIG_IGN);
        UniqueFd writeHolder(::open(writeLeased.c_str(), O_RDWR | O_CLOEXEC));
        // Opened read-only because the kernel grants a read lease only on a descriptor without
        // write access.
        UniqueFd readHolder(::open(readLeased.c_str(), O_RDONLY | O_CLOEXEC));
        // Not every file system or user may take leases, so a failure here is reported as a reason
        // to skip.
        if (::fcntl(writeHolder.get(), F_SETLEASE, F_WRLCK) != 0 ||
            ::fcntl(readHolder.get(), F_SETLEASE, F_RDLCK) != 0)
            return std::string(test::skipMark) + "no leases here: " + std::strerror(errno);
        FileChannels channels;
        report.expectEqual(raisedNumber([&] { channels.openBinary(1, writeLeased); }), 70,
                           "write lease");
        channels.openBinary(2, readLeased);
        report.expectTrue(!channels.channel(2).writable, "read lease: read-only");
        // The number is 70 rather than the 75 of a permission refusal, because the channel keeps
        // the error that denied it write access and maps that one when a write is asked for.
        report.expectEqual(refusalNumber(channels.channel(2), FileOperation::Write), 70,
                           "read lease: write");
        return report.text();
    });
    if (const std::string reason = test::skipReason(result); !reason.empty())
        GTEST_SKIP() << reason;
    EXPECT_EQ(result, "");
    EXPECT_EQ(readWholeFile(readLeased), "r");
}

// The text of a running program may be read but not written: the file is busy.
TEST_F(FileChannelAccessTest, ARunningProgramOpensForReadingOnly) {
    // A copy can be opened for writing by its owner, so a refusal comes from its running and not
    // from the permissions of /bin/sleep.
    const std::string program = folder / "sleeper";
    fs::copy_file("/bin/sleep", program);
    ::chmod(program.c_str(), 0755);
    const std::string before = readWholeFile(program);
    char arg0[] = "sleeper";
    char arg1[] = "30";
    char* argv[] = {arg0, arg1, nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    // The probe tells whether the kernel refuses a writable open of running text at all; it writes
    // nothing. The sleeper is killed and reaped before the skip, or it would linger for its 30
    // seconds.
    if (UniqueFd probe(::open(program.c_str(), O_RDWR | O_CLOEXEC)); probe.valid()) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        GTEST_SKIP() << "this kernel lets the text of a running program be written";
    }
    FileChannels channels;
    // Errors are caught and the numbers stored first, so the sleeper is killed and reaped whatever
    // they are; it must still be running while the channel opens.
    const int openNumber =
        raisedNumber([&] { channels.openBinary(1, program, WhenMissing::Fail); });
    const int writeNumber =
        channels.isOpen(1) ? refusalNumber(channels.channel(1), FileOperation::Write) : 0;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(openNumber, 0);
    EXPECT_TRUE(channels.isOpen(1) && channels.channel(1).readable &&
                !channels.channel(1).writable);
    EXPECT_EQ(writeNumber, 70);
    EXPECT_EQ(readWholeFile(program), before);
}

// A mount namespace of the child's own, in which it may mount a file system.
std::string enterOwnMountNamespace() {
    // Read before unshare: in a new user namespace without a mapping these calls return the
    // overflow ids, which would make the maps wrong.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    // A privileged process can make the mount namespace directly; others need a user namespace
    // with it, in which they hold the right to mount.
    if (::unshare(CLONE_NEWNS) != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return std::string(test::skipMark) + "no mount namespace: " + std::strerror(errno);
        // An unprivileged process may write gid_map only after setgroups is denied, so this order
        // matters. Each map line pairs one id: for uid 1000 it reads 0 1000 1, making the child
        // root inside its namespace.
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    // Makes all mounts private, recursively, so that the one added later does not spread outside
    // this namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string(test::skipMark) + "mounts stay shared: " + std::strerror(errno);
    return "";
}

TEST_F(FileChannelAccessTest, AReadOnlyFileSystemOpensForReadingAndRefusesWrites) {
    const std::string mountPoint = folder / "mounted";
    fs::create_directory(mountPoint);
    const std::string existing = mountPoint + "/existing";
    const std::string result = test::runInChild([&] {
        if (std::string failure = enterOwnMountNamespace(); !failure.empty()) return failure;
        if (::mount("qts-test", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
            return std::string(test::skipMark) + "cannot mount: " + std::strerror(errno);
        writeWholeFile(existing, "on disk");
        if (::mount("qts-test", mountPoint.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return std::string("cannot make it read-only: ") + std::strerror(errno);
        ChildReport report;
        FileChannels channels;
        channels.openBinary(1, existing, WhenMissing::Fail);
        report.expectTrue(channels.channel(1).readable && !channels.channel(1).writable,
                          "read-only");
        report.expectEqual(readOnChannel(channels, 1, 0, 7), "on disk", "read");
        report.expectEqual(refusalNumber(channels.channel(1), FileOperation::Write), 70,
                           "write");
        // The folder may not change: creating gives 70, while the same name under the Fail rule
        // gives 53, since the lookup still works and finds nothing.
        report.expectEqual(raisedNumber([&] { channels.openBinary(2, mountPoint + "/new"); }), 70,
                           "create");
        report.expectEqual(
            raisedNumber([&] { channels.openBinary(2, mountPoint + "/new", WhenMissing::Fail); }),
            53, "missing");
        // Checked in the child because the mount exists only in its namespace; the parent sees the
        // empty folder beneath.
        report.expectEqual(readWholeFile(existing), "on disk", "content");
        return report.text();
    });
    if (const std::string reason = test::skipReason(result); !reason.empty())
        GTEST_SKIP() << reason;
    EXPECT_EQ(result, "");
}

} // namespace
} // namespace qts
