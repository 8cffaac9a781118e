/*
 * Checks the life of a channel on ordinary files: how a name and a channel number are judged, what
 * an open creates or leaves alone, reading, writing and truncating at given offsets, and the order
 * in which channels close. The tests work in a temporary folder and look at the result from
 * outside the channel table, through the file system or through inotify. Refusals are compared by
 * the number they raise, and often also by what the folder holds afterwards, since a refused open
 * must not leave a file behind.
 */
#include "files/FileChannels.h"

#include "files/ChannelTestSupport.h"
#include "posix/Transfer.h"
#include "support/TemporaryFolder.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace qts {
namespace {

namespace fs = std::filesystem;
using test::bytesOf;
using test::raisedNumber;
using test::readWholeFile;
using test::textOf;
using test::writeWholeFile;

// The umask belongs to the whole process, so it is put back at the end of the scope, also when a
// test leaves early or an exception passes through.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : previous_(::umask(mask)) {}
    ~UmaskScope() { ::umask(previous_); }

private:
    mode_t previous_;
};

// The names of the files in a folder, in the order their last descriptor closed.
class CloseWatch {
public:
    // Reports only closes that happen after it is made, so it has to exist before the channels
    // under test are closed. IN_CLOSE covers descriptors opened for writing and those opened only
    // for reading.
    explicit CloseWatch(const fs::path& folder) : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        ::inotify_add_watch(fd_.get(), folder.c_str(), IN_CLOSE);
    }

    // Empties the queue: the descriptor is non-blocking, so the read fails once no event is left
    // and the loop ends. A second call therefore returns only what closed since the first.
    std::vector<std::string> closedNames() {
        std::vector<std::string> names;
        // Aligned because the bytes are read in place as inotify_event.
        alignas(inotify_event) char events[4096];
        for (ssize_t got; (got = ::read(fd_.get(), events, sizeof events)) > 0;) {
            for (char* at = events; at < events + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0) names.emplace_back(event->name);
                // Events vary in size: `len` counts the name with its padding, not the letters
                // alone. A name such as "one" padded to 16 bytes after a 16-byte header moves `at`
                // on by 32.
                at += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

private:
    UniqueFd fd_;
};

// Sorted because a directory iterator promises no order. Paths are relative to the folder and
// include what lies in subfolders.
std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// `channels` is declared after `folder` and so is destroyed first: files still open are closed
// before the folder object goes.
class FileChannelsTest : public ::testing::Test {
protected:
    // The file's bytes at `offset`, read on the channel's descriptor as the run reads them.
    std::string read(int channel, std::int64_t offset, std::size_t count) {
        // The filler and the cut to `got.done` keep bytes that were never read from passing as
        // content: a short read gives a shorter text.
        std::vector<std::uint8_t> buffer(count, 0xEE);
        const Transfer got = readAll(channels.openRecord(channel).fd.get(), buffer, offset);
        return textOf(std::span(buffer).first(got.done));
    }

    test::TemporaryFolder folder;
    FileChannels channels;
};

struct NameCase {
    std::string_view name;
    int number;
};

// Device names are refused by their letters, before the file system sees them.
TEST_F(FileChannelsTest, DeviceNamesAreRefused) {
    // Mixed case and text after the colon, as in "Cons:out" and "pipe:x", make no difference to
    // the number.
    const NameCase cases[] = {
        {"KYBD:", 54}, {"scrn:", 54},  {"Cons:out", 54}, {"COM1:", 54},
        {"com2:", 54}, {"LPT1:", 54},  {"lpt2:", 54},    {"LpT3:", 54},
        {"PIPE:", 68}, {"pipe:x", 68}, {"", 52},
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(raisedNumber([&] { channels.openBinary(1, c.name); }), c.number) << c.name;
    EXPECT_FALSE(channels.isOpen(1));
}

TEST_F(FileChannelsTest, WildcardsAndControlCharactersAreRefusedAndCreateNothing) {
    // The literal with \x01 is split because a hex escape takes every hex digit that follows:
    // written in one piece, `\x01b` would be the single byte 0x1B.
    const std::string_view names[] = {"a*b",
                                      "?",
                                      "what?.txt",
                                      "a\x01"
                                      "b",
                                      "tab\there",
                                      "\x1f"};
    for (std::string_view name : names) {
        EXPECT_EQ(raisedNumber([&] { channels.openBinary(1, folder / name); }), 64) << name;
    }
    EXPECT_TRUE(entriesOf(folder.path()).empty());
}

TEST_F(FileChannelsTest, TheNameIsJudgedBeforeTheChannelNumber) {
    // With channel 1 taken, a call can be wrong in two ways, and the number tells which check came
    // first: 256 with "a*" gives 64 and not 52, channel 1 with "scrn:" gives 54 and not 55. Only
    // the last call, whose name is good, gets as far as 55.
    channels.openBinary(1, folder / "open");
    EXPECT_EQ(raisedNumber([&] { channels.openBinary(0, ""); }), 52);
    EXPECT_EQ(raisedNumber([&] { channels.openBinary(256, folder / "a*"); }), 64);
    EXPECT_EQ(raisedNumber([&] { channels.openBinary(1, "scrn:"); }), 54);
    EXPECT_EQ(raisedNumber([&] { channels.openBinary(1, folder / "other"); }), 55);
}

TEST_F(FileChannelsTest, ChannelNumbersRunFrom1To255AndOpenOnce) {
    // 0 and 256 lie just outside the range. The number is refused before the file system is
    // touched, so "x" must not appear.
    for (int channel : {0, -1, 256, 1000})
        EXPECT_EQ(raisedNumber([&] { channels.openBinary(channel, folder / "x"); }), 52) << channel;
    EXPECT_FALSE(fs::exists(folder / "x"));
    channels.openBinary(1, folder / "first");
    channels.openBinary(255, folder / "last");
    EXPECT_EQ(raisedNumber([&] { channels.openBinary(255, folder / "again"); }), 55);
    EXPECT_FALSE(fs::exists(folder / "again"));
    EXPECT_EQ(channels.channel(255).completedName, folder / "last");
}

TEST_F(FileChannelsTest, AMissingFileIsCreatedEmptyWithTheModeTheUmaskLeaves) {
    // The mode expected is 0666 without the bits of the mask: 027 leaves 0640. Under 0777 the file
    // gets mode 0, yet the channel must still read and write, because a new file's mode does not
    // bind the descriptor that created it.
    const std::pair<mode_t, mode_t> masks[] = {{022, 0644}, {027, 0640}, {0, 0666}, {0777, 0}};
    int channel = 1;
    for (const auto& [mask, mode] : masks) {
        const std::string name = folder / ("new" + std::to_string(channel));
        {
            UmaskScope scope(mask);
            channels.openBinary(channel, name);
        }
        EXPECT_EQ(channels.channelLength(channel), 0);
        struct stat status {};
        ASSERT_EQ(::stat(name.c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_mode & 07777, mode) << "umask " << mask;
        EXPECT_TRUE(channels.channel(channel).readable && channels.channel(channel).writable);
        ++channel;
    }
    EXPECT_EQ(entriesOf(folder.path()), (std::vector<std::string>{"new1", "new2", "new3", "new4"}));
}

struct FailedOpen {
    std::string name; // inside the folder, which holds the file "file" and the folder "dir"
    WhenMissing whenMissing;
    int number;
};

TEST_F(FileChannelsTest, FailedOpensRaiseTheirNumberAndLeaveNothingBehind) {
    writeWholeFile(folder / "file", "content");
    fs::create_directory(folder / "dir");
    // One character more than a single component may have. `longPath` has only short components
    // and is too long as a whole; no folder "d" exists, so 64 instead of 76 shows that the length
    // counts before the missing folder.
    const std::string longComponent(NAME_MAX + 1, 'n');
    std::string longPath;
    while (longPath.size() <= PATH_MAX) longPath += "d/";
    // A parent that is missing, or is a file, gives 76 whatever `whenMissing` says. 53 needs a
    // parent that exists and WhenMissing::Fail.
    const FailedOpen cases[] = {
        {"nodir/x", WhenMissing::Create, 76},
        {"nodir/x", WhenMissing::Fail, 76},
        {"nodir/deeper/x", WhenMissing::Create, 76},
        {"file/x", WhenMissing::Create, 76},
        {"file/x", WhenMissing::Fail, 76},
        {"missing", WhenMissing::Fail, 53},
        {"dir/missing", WhenMissing::Fail, 53},
        {"dir", WhenMissing::Create, 75},
        {"dir", WhenMissing::Fail, 75},
        {"dir/", WhenMissing::Create, 75},
        {longComponent, WhenMissing::Create, 64},
        {longComponent, WhenMissing::Fail, 64},
        {longPath + "x", WhenMissing::Create, 64},
    };
    // All cases use channel 1, so a failed open that kept the number would make the next case
    // raise 55.
    for (const FailedOpen& c : cases) {
        EXPECT_EQ(raisedNumber([&] { channels.openBinary(1, folder / c.name, c.whenMissing); }),
                  c.number)
            << c.name.substr(0, 40);
        EXPECT_FALSE(channels.isOpen(1));
    }
    EXPECT_EQ(entriesOf(folder.path()), (std::vector<std::string>{"dir", "file"}));
    EXPECT_EQ(readWholeFile(folder / "file"), "content");
}

TEST_F(FileChannelsTest, OpeningNeverShortensAFile) {
    writeWholeFile(folder / "kept", "hello world");
    channels.openBinary(1, folder / "kept", WhenMissing::Fail);
    EXPECT_EQ(channels.channelLength(1), 11);
    channels.closeChannels({1});
    EXPECT_EQ(readWholeFile(folder / "kept"), "hello world");
}

TEST_F(FileChannelsTest, ChannelsAreNotInheritedByProgramsStarted) {
    channels.openBinary(1, folder / "f");
    // An inherited descriptor would keep the file open in the started program even after the
    // channel had closed.
    EXPECT_NE(::fcntl(channels.channel(1).fd.get(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(FileChannelsTest, ACp866NameIsOpenedUnderItsUtf8Name) {
    // CP866 has one byte for each of these letters, while the name on disk and `completedName`
    // have two.
    channels.openBinary(1, folder / "\x8f\xe0\xa8\xa2\xa5\xe2.txt"); // "Привет.txt"
    EXPECT_TRUE(fs::exists(folder / "Привет.txt"));
    EXPECT_EQ(channels.channel(1).completedName, folder / "Привет.txt");
}

TEST_F(FileChannelsTest, BadLengthsAndClosedChannelsAreRefused) {
    writeWholeFile(folder / "f", "abc");
    channels.openBinary(1, folder / "f");
    // The channel is open here, so 63 is about the length itself. Channel 9 is within the range
    // but was never opened.
    EXPECT_EQ(raisedNumber([&] { channels.truncateChannel(1, -1); }), 63);
    EXPECT_EQ(raisedNumber([&] { channels.openRecord(9); }), 52);
    EXPECT_EQ(raisedNumber([&] { channels.channelLength(9); }), 52);
    EXPECT_EQ(raisedNumber([&] { channels.truncateChannel(9, 0); }), 52);
    EXPECT_EQ(raisedNumber([&] { channels.commitChannel(9); }), 52);
    EXPECT_EQ(readWholeFile(folder / "f"), "abc");
}

TEST_F(FileChannelsTest, TheSameFileOnBothChannelsIsConvertedInPlace) {
    const std::string text = "Hello, channels of the same file!";
    writeWholeFile(folder / "same", text);
    channels.openBinary(1, folder / "same");
    channels.openBinary(2, folder / "same");
    const std::int64_t length = channels.channelLength(1);
    std::array<std::uint8_t, 4> block{};
    // Both descriptors are used at explicit offsets, so neither depends on a file position. Each
    // block is read before the same bytes are overwritten, and the length never changes. The text
    // has 33 characters: eight blocks of 4, then a last one with `count` 1.
    for (std::int64_t offset = 0; offset < length; offset += block.size()) {
        const auto count =
            static_cast<std::size_t>(std::min<std::int64_t>(block.size(), length - offset));
        std::span<std::uint8_t> part(block.data(), count);
        ASSERT_TRUE(readAll(channels.openRecord(1).fd.get(), part, offset).complete(count));
        for (auto& byte : part) byte = static_cast<std::uint8_t>(std::toupper(byte));
        ASSERT_TRUE(writeAll(channels.openRecord(2).writeFd(), part, offset).complete(count));
    }
    channels.closeChannels({1, 2});
    std::string upper = text;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(readWholeFile(folder / "same"), upper);
}

TEST_F(FileChannelsTest, TruncateGivesADiskFileTheLengthAsked) {
    writeWholeFile(folder / "f", "abcdef");
    channels.openBinary(1, folder / "f");
    channels.truncateChannel(1, 3);
    EXPECT_EQ(readWholeFile(folder / "f"), "abc");
    channels.truncateChannel(1, 5);
    // The bytes gained by growing read as zero. The length 5 is given because a plain literal
    // would end at the first NUL.
    EXPECT_EQ(readWholeFile(folder / "f"), std::string("abc\0\0", 5));
    EXPECT_EQ(channels.channelLength(1), 5);
}

TEST_F(FileChannelsTest, TheTargetIsClosedBeforeTheSource) {
    channels.openBinary(1, folder / "source");
    channels.openBinary(2, folder / "target");
    CloseWatch watch(folder.path());
    // The source is listed first, so the order seen below comes from the closing and not from the
    // list.
    channels.closeChannels({1, 2});
    EXPECT_EQ(watch.closedNames(), (std::vector<std::string>{"target", "source"}));
    EXPECT_FALSE(channels.isOpen(1));
    EXPECT_FALSE(channels.isOpen(2));
    // Channels not open are skipped.
    channels.closeChannels({1, 2, 77});
    // The earlier call emptied the queue, so a name here could only come from the second
    // `closeChannels`.
    EXPECT_TRUE(watch.closedNames().empty());
}

TEST_F(FileChannelsTest, CloseAllClosesEveryChannelHighestFirstAndFreesTheNumbers) {
    // Opened as 5, 1, 200, so that neither this order nor its reverse can be mistaken for highest
    // first.
    channels.openBinary(5, folder / "five");
    channels.openBinary(1, folder / "one");
    channels.openBinary(200, folder / "two-hundred");
    CloseWatch watch(folder.path());
    channels.closeAllChannels();
    EXPECT_EQ(watch.closedNames(), (std::vector<std::string>{"two-hundred", "five", "one"}));
    for (int channel : {1, 5, 200}) EXPECT_FALSE(channels.isOpen(channel));
    // A different file under a number used before: nothing of the old channel may stand in the
    // way.
    channels.openBinary(5, folder / "one");
    EXPECT_TRUE(channels.isOpen(5));
}

TEST_F(FileChannelsTest, ChannelsStillOpenAreClosedWithTheTable) {
    CloseWatch watch(folder.path());
    {
        // A table of its own, because the fixture's is destroyed only after the test body, too
        // late for the watch.
        FileChannels table;
        table.openBinary(1, folder / "one");
        table.openBinary(2, folder / "two");
        // Drops whatever the opens may have reported, so that the last check sees only closes made
        // by the destructor.
        watch.closedNames();
    }
    EXPECT_EQ(watch.closedNames(), (std::vector<std::string>{"two", "one"}));
}

// Sparse: the file holds a few written blocks, whatever its length.
TEST_F(FileChannelsTest, LengthsAndPositionsBeyond4GiBWork) {
    // 4 GiB is 4294967296, one more than 32 bits can hold. An offset of `fourGiB + 6` cut to 32
    // bits would be 6, where this file holds only zeros, so the marker would not be found.
    constexpr std::int64_t fourGiB = std::int64_t{1} << 32;
    constexpr std::int64_t length = 5 * (std::int64_t{1} << 30);
    const std::string name = folder / "sparse";
    {
        UniqueFd fd(::open(name.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644));
        ASSERT_TRUE(fd.valid());
        ASSERT_EQ(::ftruncate(fd.get(), length), 0);
        // Ends at 4 GiB + 12, well inside the 5 GiB already set, so the length stays as it is.
        ASSERT_EQ(::pwrite(fd.get(), "marker", 6, fourGiB + 6), 6);
    }
    channels.openBinary(1, name, WhenMissing::Fail);
    EXPECT_EQ(channels.channelLength(1), length);
    EXPECT_EQ(read(1, fourGiB + 6, 6), "marker");
    ASSERT_TRUE(writeAll(channels.openRecord(1).writeFd(), bytesOf("far"), fourGiB + 100).complete(3));
    EXPECT_EQ(read(1, fourGiB + 100, 3), "far");
    // "far" lies at +100 to +102. A length of `fourGiB + 102` keeps the bytes at +100 and +101, so
    // the read of three below gets two.
    channels.truncateChannel(1, fourGiB + 102);
    EXPECT_EQ(channels.channelLength(1), fourGiB + 102);
    EXPECT_EQ(read(1, fourGiB + 100, 3), "fa");
}

} // namespace
} // namespace qts
