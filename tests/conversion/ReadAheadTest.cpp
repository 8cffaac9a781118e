/*
 * Checks that ReadAhead hands out a source's blocks correctly while the next one is read in the
 * background. A caller takes a block by position and count, then holds a Reading for the following
 * block while it works on the first. Positions count from 1. The tests vary what comes between the
 * two calls: writes to the same file, a source that starts to fail, a jump elsewhere, other
 * channels opening and closing, or destruction with a block still untaken.
 */
#include "conversion/ReadAhead.h"

#include "errors/RunTimeError.h"
#include "files/ChannelTestSupport.h"
#include "support/TemporaryFolder.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>

namespace qts {
namespace {

using test::bytesOf;
using test::readWholeFile;
using test::textOf;
using test::writeWholeFile;

constexpr int source = 1;
constexpr int target = 2;
constexpr std::int64_t block = 4096;

std::string sample(std::size_t size) {
    std::string bytes(size, '\0');
    // The i / 251 term keeps blocks apart. i * 7 alone repeats every 256 bytes, which would make
    // all 4096-byte blocks equal; with it, byte 0 is 0 and byte 4096 is 16.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

std::string inverted(std::string bytes) {
    // Inversion changes every byte, so a block read only after it was written back can't pass for
    // the original.
    for (char& c : bytes) c = static_cast<char>(~c);
    return bytes;
}

class ReadAheadThreads : public ::testing::Test {
protected:
    // A source of `size` bytes on channel 1 and, for `in place`, the same file on channel 2.
    void open(std::size_t size, bool inPlace = false) {
        bytes = sample(size);
        writeWholeFile(folder / "a.bin", bytes);
        channels.openBinary(source, folder / "a.bin");
        channels.openBinary(target, inPlace ? folder / "a.bin" : folder / "b.bin");
    }

    // Each block taken, changed and written back as the run does, the next one read
    // meanwhile; returns what the blocks held when taken.
    std::string convertAll(ReadAhead& reads) {
        const auto size = static_cast<std::int64_t>(bytes.size());
        std::string seen;
        for (std::int64_t done = 0; done < size;) {
            const std::int64_t count = std::min(block, size - done);
            const std::span<std::uint8_t> taken = reads.take(done + 1, count);
            // Copied before the inversion below, which works directly on the memory that take
            // handed out.
            seen += textOf(taken);
            const std::int64_t next = done + count + 1;
            // Held to the end of the loop body, so the change and the write happen while the next
            // block may still be being read; `taken` must stay valid all that time. After the last
            // block the count is 0: with 12305 bytes, `next` is 12306 and nothing remains.
            const ReadAhead::Reading reading(reads, next, std::min(block, size - next + 1));
            for (std::uint8_t& b : taken) b = static_cast<std::uint8_t>(~b);
            channels.writeAt(target, done + 1, taken);
            done += count;
        }
        return seen;
    }

    // Declared before the channels, so that the folder outlives them and the files they have open.
    test::TemporaryFolder folder;
    FileChannels channels;
    std::string bytes;
};

TEST_F(ReadAheadThreads, BlocksComeInOrderWithTheirBytes) {
    // The sizes grow from pass to pass, so b.bin, which is used again, is covered completely each
    // time.
    for (const std::size_t size : {std::size_t{1}, std::size_t{block}, std::size_t{3 * block + 17}}) {
        SCOPED_TRACE(size);
        open(size);
        ReadAhead reads(channels, source, block);

        EXPECT_TRUE(convertAll(reads) == bytes);
        channels.closeChannels({source, target});
        EXPECT_TRUE(readWholeFile(folder / "b.bin") == inverted(bytes));
    }
}

TEST_F(ReadAheadThreads, OneFileOnBothChannelsIsNeverReadAfterItIsWritten) {
    open(5 * block + 100, true);
    ReadAhead reads(channels, source, block);

    EXPECT_TRUE(convertAll(reads) == bytes);
    channels.closeChannels({source, target});
    EXPECT_TRUE(readWholeFile(folder / "a.bin") == inverted(bytes));
}

TEST_F(ReadAheadThreads, AReadFailureSurfacesWhenItsBlockIsTaken) {
    open(3 * block);
    ReadAhead reads(channels, source, block);
    EXPECT_TRUE(textOf(reads.take(1, block)) == bytes.substr(0, block));
    { const ReadAhead::Reading reading(reads, block + 1, block); }
    // The source's file now refuses reads, as a failing disk would: the block read ahead
    // is still good, the one after fails.
    FileChannel& record = channels.openRecord(source);
    // A descriptor opened only for writing makes each read fail. It is swapped in after the
    // Reading above has ended.
    record.fd.reset(::open((folder / "a.bin").c_str(), O_WRONLY | O_CLOEXEC));
    // Handed to the take on the next line, and expected in the error below: a failed read ahead
    // names the take that came before it, not the later one that throws.
    const std::source_location taking = std::source_location::current();
    EXPECT_TRUE(textOf(reads.take(block + 1, block, taking)) == bytes.substr(block, block));
    { const ReadAhead::Reading reading(reads, 2 * block + 1, block); }
    std::uint8_t byte = 0;
    // A direct read on the same record supplies the error number to expect, so the test doesn't
    // fix one itself.
    const int expected = test::raisedNumber([&] { FileChannels::readAt(record, 1, {&byte, 1}); });
    ASSERT_NE(expected, 0);

    try {
        reads.take(2 * block + 1, block);
        ADD_FAILURE() << "the failed read was taken as a block";
    } catch (const RunTimeError& error) {
        EXPECT_EQ(error.number(), expected);
        EXPECT_EQ(error.where().line(), taking.line());
        EXPECT_STREQ(error.where().file_name(), taking.file_name());
    }
}

TEST_F(ReadAheadThreads, ATakeElsewhereReadsThereAndForgetsTheReadAhead) {
    open(4 * block);
    ReadAhead reads(channels, source, block);
    reads.take(1, block);
    { const ReadAhead::Reading reading(reads, block + 1, block); }

    // Started again further on, and again at the start, with a shorter block.
    EXPECT_TRUE(textOf(reads.take(2 * block + 1, block)) == bytes.substr(2 * block, block));
    { const ReadAhead::Reading reading(reads, 3 * block + 1, block); }
    // Neither the position nor the count matches the block just read ahead, so that block must not
    // be handed out here.
    EXPECT_TRUE(textOf(reads.take(1, 10)) == bytes.substr(0, 10));
    EXPECT_TRUE(textOf(reads.take(3 * block + 1, block)) == bytes.substr(3 * block, block));
}

TEST_F(ReadAheadThreads, AFailedReadAheadNotTakenIsForgotten) {
    open(2 * block);
    ReadAhead reads(channels, source, block);
    reads.take(1, block);
    { const ReadAhead::Reading reading(reads, 0, block); } // a position no read accepts

    // The failure belonged to position 0, which nobody takes, so this take must deliver its own
    // block and not throw.
    EXPECT_TRUE(textOf(reads.take(block + 1, block)) == bytes.substr(block, block));
}

TEST_F(ReadAheadThreads, AnotherChannelMayCloseWhileAReadGoesOn) {
    open(2 * block);
    for (int channel : {3, 4, 5}) channels.openBinary(channel, folder / "c.bin");
    ReadAhead reads(channels, source, block);
    reads.take(1, block);
    {
        // Enough channels that the others' records move around the read channel's.
        const ReadAhead::Reading reading(reads, block + 1, block);
        channels.closeChannels({target, 4});
        for (int channel : {6, 7, 8}) channels.openBinary(channel, folder / "c.bin");
    }
    EXPECT_TRUE(textOf(reads.take(block + 1, block)) == bytes.substr(block, block));
}

TEST_F(ReadAheadThreads, ItStopsWhateverItHolds) {
    open(2 * block);
    { ReadAhead idle(channels, source, block); }
    {
        ReadAhead unused(channels, source, block);
        unused.take(1, block);
        // Destroyed before `unused`, as locals go in reverse order, so the ReadAhead is still
        // there when the Reading ends.
        const ReadAhead::Reading reading(unused, block + 1, block);
    }
    std::optional<ReadAhead> reads;
    reads.emplace(channels, source, block);
    reads->take(1, block);
    { const ReadAhead::Reading reading(*reads, block + 1, block); }
    reads.reset(); // with a block read ahead and never taken
    // The channel belongs to `channels`; a ReadAhead that goes away must leave it open.
    EXPECT_TRUE(channels.isOpen(source));
}

} // namespace
} // namespace qts
