#pragma once

#include "files/ChannelKind.h"
#include "files/ReplacementFile.h"
#include "platform/TerminalDeviceMode.h"
#include "posix/UniqueFd.h"

#include <sys/stat.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace qts {

// The two channels of a conversion.
inline constexpr int sourceChannel = 1;
inline constexpr int targetChannel = 2;

// What opening does when the named file does not exist.
enum class WhenMissing { Create, Fail };

// What a caller needs of the file it opens, beyond binary access. The defaults take any
// file the operating system lets through, with the narrowest access it grants.
struct OpenRules {
    WhenMissing whenMissing = WhenMissing::Create;
    // Anything but a regular file (a FIFO, a device, a terminal) is refused with 54 "Bad
    // file mode" before it is opened: its length says nothing of what it holds. So is a
    // regular file whose length reads 0 and which still has bytes to read (the kernel's
    // files under /proc), once it is open.
    bool regularFileOnly = false;
    // Read/write or write-only access, never read-only; a FIFO must have a reader now (68).
    bool forWriting = false;
    // A regular file is locked for the channel's life with an open file description write
    // lock, which other programs that lock it see and which disturbs no plain reader; a lock
    // held elsewhere refuses the open with 70 "Permission denied".
    bool lockWhileOpen = false;
    // A regular file is locked against writers for the channel's life with an open file
    // description read lock: plain readers and other such locks pass, but a file that
    // another channel holds with `lockWhileOpen` is refused with 70, and so is such a
    // channel while this one is open. Needs read access; without it, nothing is locked.
    bool lockAgainstWriters = false;
    // A regular file that another channel of these has open (the same file, by whatever
    // name) is not written itself: the channel's writes go into a new file beside it
    // (ReplacementFile), which takes its place at `commitChannel`; closed before that, the
    // channel leaves the file as it was. Its `lockWhileOpen` lock then stands for the other
    // channel's `lockAgainstWriters` lock, which two descriptions of one file cannot share.
    bool writeBesideWhenShared = false;
};

// Raised by a transfer that was waiting for a device to take or give bytes when the break
// notice became readable: the user broke off the program, and nothing more is moved.
struct TransferBroken {};

// Something that transfers on a channel's descriptor outside the channels, on threads of
// its own (the conversion's data path): the channel stops it before it closes.
class ChannelUser {
public:
    virtual void stopUsing() noexcept = 0; // returns once no transfer is going on

protected:
    ~ChannelUser() = default;
};

// One open channel.
struct FileChannel {
    ChannelKind kind = ChannelKind::DiskFile;
    UniqueFd fd;
    bool readable = false;
    bool writable = false;
    int accessRefusedBy = 0;       // errno that refused the access the channel lacks
    std::int64_t bytesWritten = 0; // kept for character devices: their length
    std::string completedName;     // the name as handed to the operating system (UTF-8)
    ChannelUser* user = nullptr;   // stopped before the channel closes
    // The new file the writes go to, for a channel that writes beside its file.
    std::unique_ptr<ReplacementFile> replacement;
    // Declared after `fd`, so a terminal gets its modes back before its handle closes.
    std::unique_ptr<TerminalDeviceMode> terminalMode;

    // Where the channel's writes go: the new file beside, when there is one.
    int writeFd() const noexcept { return replacement ? replacement->fd() : fd.get(); }
};

// Numbered binary file channels 1 to 255 over POSIX files. Every failure raises its
// numbered RunTimeError with the caller's location. The bytes move on the channels'
// descriptors (the data path, on `openRecord`); lengths are 64-bit.
class FileChannels {
public:
    FileChannels() = default;
    FileChannels(const FileChannels&) = delete;
    FileChannels& operator=(const FileChannels&) = delete;
    ~FileChannels(); // closes whatever is still open, silently

    // `name` is CP866 as typed; it is opened whole, by Linux rules. Read/write access is
    // tried first, then write-only, then read-only; an existing file is never shortened.
    void openBinary(int channel, std::string_view name,
                    WhenMissing whenMissing = WhenMissing::Create,
                    std::source_location where = std::source_location::current());
    void openBinary(int channel, std::string_view name, const OpenRules& rules,
                    std::source_location where = std::source_location::current());
    // A descriptor that becomes readable once the user has asked for the break (-1: none),
    // handed to whatever transfers on the channels' descriptors: a transfer that waits for
    // a device (a FIFO whose reader is slow, a terminal held by flow control) waits on it
    // too, and ends with TransferBroken when it comes.
    void setBreakNotice(int fd) noexcept { breakNotice_ = fd; }
    std::int64_t channelLength(int channel,
                               std::source_location where = std::source_location::current());
    // The record of an open channel. It stays where it is until that channel closes,
    // whatever happens to the others.
    FileChannel& openRecord(int channel,
                            std::source_location where = std::source_location::current());
    // After a write on the channel's descriptor that moved less than asked, failing with
    // `errnoValue` (0: it moved nothing): raises its numbered error, closing the channel
    // first when the write found no room.
    [[noreturn]] void raiseShortWrite(int channel, int errnoValue,
                                      std::source_location where = std::source_location::current());
    int breakNotice() const noexcept { return breakNotice_; }
    // Gives a disk file the length `length`; a character device is left alone.
    void truncateChannel(int channel, std::int64_t length,
                         std::source_location where = std::source_location::current());
    // The writes on the channel are complete: a channel that writes beside its file puts
    // the new file in the file's place now, with the file's permission bits, owner and
    // group (see ReplacementFile), and closes. Any other channel is left as it is.
    void commitChannel(int channel, std::source_location where = std::source_location::current());
    // Closes the listed channels, the highest number first; one not open is skipped. All
    // are closed even when one fails; the first failure is raised after.
    void closeChannels(std::initializer_list<int> channels,
                       std::source_location where = std::source_location::current());
    void closeAllChannels(std::source_location where = std::source_location::current());

    bool isOpen(int channel) const { return channels_.contains(channel); }
    const FileChannel& channel(int number) const { return channels_.at(number); }

private:
    FileChannel& openChannel(int channel, const std::source_location& where);
    // After opening a regular file: the checks and the lock its rules ask for, and the new
    // file beside it when it writes beside.
    void lockAndPlace(FileChannel& record, const OpenRules& rules, const struct stat& status,
                      const std::source_location& where);
    // The open channels on `file` (a status from fstat), by whatever name they opened it.
    std::vector<FileChannel*> channelsOnFile(const struct stat& file);
    // Removes the record and closes it; returns the error number of a failure, or 0.
    int closeChannel(int channel);

    std::map<int, FileChannel> channels_;
    int breakNotice_ = -1;
};

} // namespace qts
