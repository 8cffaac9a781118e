#include "files/FileChannels.h"

#include "files/ChannelTestSupport.h"
#include "posix/UniqueFd.h"
#include "support/ChildProcess.h"
#include "support/TemporaryFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qts {
namespace {

using test::bytesOf;
using test::raisedNumber;
using test::readWholeFile;
using test::writeWholeFile;

constexpr OpenRules sourceRules{
    .whenMissing = WhenMissing::Fail, .regularFileOnly = true, .lockAgainstWriters = true};
constexpr OpenRules targetRules{
    .forWriting = true, .lockWhileOpen = true, .writeBesideWhenShared = true};

class FileChannelRules : public testing::Test {
protected:
    test::TemporaryFolder folder;
};

// Only a regular file has a length that says what it holds; nothing else is even opened.
TEST_F(FileChannelRules, ASourceThatIsNotARegularFileIsABadFileMode) {
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const UniqueFd pipeRead(ends[0]);
    const UniqueFd pipeWrite(ends[1]);
    const std::vector<std::string> names{fifo, "/dev/null", "/dev/zero",
                                         "/dev/fd/" + std::to_string(pipeRead.get()),
                                         "/proc/self/status"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        FileChannels channels;
        EXPECT_EQ(raisedNumber([&] { channels.openBinary(1, name, sourceRules); }), 54);
        EXPECT_FALSE(channels.isOpen(1));
    }
    // Not opened at all: a writer waiting for a reader is still waiting. (A kernel file whose
    // length reads 0 is a regular file, refused once it is open.)
    EXPECT_LT(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC), 0);
    EXPECT_EQ(errno, ENXIO);

    writeWholeFile(folder / "plain", "text");
    FileChannels channels;
    channels.openBinary(1, folder / "plain", sourceRules);
    EXPECT_EQ(channels.channelLength(1), 4);
    writeWholeFile(folder / "empty", "");
    channels.openBinary(3, folder / "empty", sourceRules);
    EXPECT_EQ(channels.channelLength(3), 0);
    EXPECT_EQ(raisedNumber([&] { channels.openBinary(2, folder / "missing", sourceRules); }), 53);
    EXPECT_EQ(raisedNumber([&] { channels.openBinary(2, folder.path().string(), sourceRules); }),
              75);
}

TEST_F(FileChannelRules, AFifoToWriteWithoutAReaderIsRefusedAtOnce) {
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    FileChannels channels;
    EXPECT_EQ(raisedNumber([&] { channels.openBinary(2, fifo, targetRules); }), 68);
    EXPECT_FALSE(channels.isOpen(2));

    const UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader.valid());
    channels.openBinary(2, fifo, targetRules);
    EXPECT_TRUE(channels.channel(2).writable);
    EXPECT_FALSE(channels.channel(2).readable); // never a reader of its own
}

TEST_F(FileChannelRules, ATargetIsLockedAgainstAnotherConversionWhileItIsOpen) {
    const std::string target = folder / "target";
    writeWholeFile(target, "old text");
    FileChannels first;
    first.openBinary(2, target, targetRules);

    FileChannels second;
    EXPECT_EQ(raisedNumber([&] { second.openBinary(2, target, targetRules); }), 70);
    EXPECT_FALSE(second.isOpen(2));
    // Nor is it read as another conversion's source while it is written.
    EXPECT_EQ(raisedNumber([&] { second.openBinary(1, target, sourceRules); }), 70);
    EXPECT_FALSE(second.isOpen(1));
    EXPECT_EQ(readWholeFile(target), "old text"); // plain readers are not disturbed

    first.closeAllChannels();
    second.openBinary(2, target, targetRules);
    EXPECT_TRUE(second.isOpen(2));
}

// A file read as a source is locked against writers: no other conversion takes it as its
// target meanwhile, while other conversions may still read it.
TEST_F(FileChannelRules, ASourceIsLockedAgainstAnotherConversionsTarget) {
    const std::string source = folder / "source";
    writeWholeFile(source, "text");
    FileChannels first;
    first.openBinary(1, source, sourceRules);

    FileChannels second;
    EXPECT_EQ(raisedNumber([&] { second.openBinary(2, source, targetRules); }), 70);
    EXPECT_FALSE(second.isOpen(2));
    second.openBinary(1, source, sourceRules);
    EXPECT_EQ(second.channelLength(1), 4);

    first.closeAllChannels();
    second.closeAllChannels();
    second.openBinary(2, source, targetRules);
    EXPECT_TRUE(second.isOpen(2));
}

// In place (the target is the source's file, by another name here): the writes go into a
// new file beside it, which replaces it only at the commit. The file stays locked
// against other conversions, as source and as target, until both channels close.
TEST_F(FileChannelRules, InPlaceTheTargetIsWrittenBesideAndReplacesTheFileAtTheCommit) {
    const std::string file = folder / "file";
    writeWholeFile(file, "old text");
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "closed without the commit");
        FileChannels channels;
        channels.openBinary(1, file, sourceRules);
        channels.openBinary(2, folder.path().string() + "/./file", targetRules);
        ASSERT_TRUE(test::writeOnChannel(channels, 2, 0, bytesOf("new")));
        channels.truncateChannel(2, 3);
        EXPECT_EQ(readWholeFile(file), "old text");
        EXPECT_EQ(test::readOnChannel(channels, 1, 0, 8), "old text");
        FileChannels other;
        EXPECT_EQ(raisedNumber([&] { other.openBinary(1, file, sourceRules); }), 70);
        EXPECT_EQ(raisedNumber([&] { other.openBinary(2, file, targetRules); }), 70);

        if (commit) channels.commitChannel(2);
        EXPECT_EQ(channels.isOpen(2), !commit);
        channels.closeAllChannels();

        EXPECT_EQ(readWholeFile(file), commit ? "new" : "old text");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                                std::filesystem::directory_iterator{}),
                  1);
    }
}

// A folder that takes no new file cannot hold the result beside the file: refused at the
// opening, before anything is written.
// A folder that takes no new file cannot hold the result beside the file: it is made in
// TMPDIR and written over the file once whole, which then holds the result.
TEST_F(FileChannelRules, InPlaceInAFolderThatTakesNoNewFileIsWrittenOverWhenWhole) {
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0); // for the unprivileged child
    const std::string inner = folder / "inner";
    ASSERT_EQ(::mkdir(inner.c_str(), 0777), 0);
    const std::string file = inner + "/file";
    writeWholeFile(file, "old text");
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(inner.c_str(), 0555), 0);
    const std::string result = test::runInChild(
        [&] {
            test::ChildReport report;
            FileChannels channels;
            channels.openBinary(1, file, sourceRules);
            channels.openBinary(2, file, targetRules);
            const std::string text = "new text";
            report.expectTrue(test::writeOnChannel(channels, 2, 0, bytesOf(text)), "written");
            report.expectEqual(readWholeFile(file), std::string("old text"),
                               "the file before the commit");
            channels.commitChannel(2);
            channels.closeAllChannels();
            return report.text();
        },
        test::ChildUser::Unprivileged);
    ::chmod(inner.c_str(), 0777);
    EXPECT_EQ(result, "");
    EXPECT_EQ(readWholeFile(file), "new text");
    const auto entries = std::distance(std::filesystem::directory_iterator(inner),
                                       std::filesystem::directory_iterator());
    EXPECT_EQ(entries, 1) << "nothing but the file in its folder";
}

} // namespace
} // namespace qts
