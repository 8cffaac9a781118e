#include "files/FileChannels.h"

#include "codepages/Cp866.h"
#include "errors/ErrorMessages.h"
#include "errors/RunTimeError.h"
#include "files/ErrnoMap.h"
#include "files/FileFailure.h"
#include "files/MissingFile.h"
#include "platform/TerminalDeviceMode.h"
#include "posix/OpenFile.h"
#include "posix/SignalsHeld.h"
#include "posix/Transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <span>
#include <system_error>
#include <vector>

namespace qts {

namespace {

constexpr int firstChannel = 1;
constexpr int lastChannel = 255;

// Names of the PC's devices, followed by ":"; none of them takes binary access.
constexpr std::array<std::string_view, 9> deviceNames{"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                                      "LPT1", "LPT2", "LPT3", "PIPE"};

// Non-blocking while opening: a FIFO opened for one direction, a serial line without
// carrier, a file under a lease all answer at once instead of hanging the program.
constexpr int openFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
constexpr mode_t newFileMode = 0666; // filtered by the umask

struct Access {
    int flags;
    bool readable;
    bool writable;
};

// Tried in this order while the file refuses access; each narrower one may still get in.
constexpr std::array<Access, 3> accesses{{
    {O_RDWR, true, true},
    {O_WRONLY, false, true},
    {O_RDONLY, true, false},
}};

[[noreturn]] void throwRunTimeError(int number, const std::source_location& where) {
    throw RunTimeError(number, where);
}

bool sameLetters(std::string_view a, std::string_view b) {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return upper(x) == upper(y); });
}

// The number a typed name is refused with before anything on disk is touched, or 0.
int nameRefusal(std::string_view name) {
    if (name.empty()) return err::BadFileNameOrNumber;
    if (name.size() >= 5 && name[4] == ':') {
        for (std::string_view device : deviceNames)
            if (sameLetters(name.substr(0, 4), device))
                return device == "PIPE" ? err::DeviceUnavailable : err::BadFileMode;
    }
    for (char c : name)
        if (c == '*' || c == '?' || static_cast<unsigned char>(c) < 0x20) return err::BadFileName;
    return 0;
}

// Refusals of one access that a narrower access may get past (permissions, a read-only
// file system, a running program's text, a lease): the old system's "access denied".
bool narrowerAccessMayPass(int errnoValue) {
    return errnoValue == EACCES || errnoValue == EPERM || errnoValue == EROFS ||
           errnoValue == ETXTBSY || errnoValue == EAGAIN;
}

// A write that stops for want of room has moved less than asked rather than failed.
bool outOfRoom(int errnoValue) {
    return errnoValue == ENOSPC || errnoValue == EDQUOT || errnoValue == EFBIG;
}

// The accesses tried for a file, in order. A FIFO to be written is opened write-only: with
// read/write access the program would be a reader of its own, so a FIFO nobody reads would
// take the open and then every write for ever, and a reader that leaves would go unnoticed.
std::span<const Access> accessesFor(const OpenRules& rules, const struct stat* found) {
    const std::span<const Access> all(accesses);
    if (!rules.forWriting) return all;
    if (found != nullptr && S_ISFIFO(found->st_mode)) return all.subspan(1, 1);
    return all.first(2);
}

// Opens `record.completedName` with the first access that the file lets through.
void openWithAccess(FileChannel& record, const OpenRules& rules, const struct stat* found,
                    const std::source_location& where) {
    const WhenMissing whenMissing = rules.whenMissing;
    const char* path = record.completedName.c_str();
    const std::span<const Access> tried = accessesFor(rules, found);
    int refusedBy = 0;
    for (std::size_t i = 0; i < tried.size(); ++i) {
        const Access& access = tried[i];
        Opened opened = openFile(path, access.flags | openFlags);
        if (opened.error == ENOENT) {
            if (whenMissing == WhenMissing::Fail)
                throwRunTimeError(missingFileNumber(record.completedName), where);
            opened = openFile(path, access.flags | openFlags | O_CREAT, newFileMode);
            if (!opened.ok())
                throwRunTimeError(runTimeErrorFor(opened.error, FileOperation::Create, ChannelKind::DiskFile), where);
        }
        if (opened.ok()) {
            record.fd = std::move(opened.fd);
            record.readable = access.readable;
            record.writable = access.writable;
            record.accessRefusedBy = refusedBy;
            return;
        }
        const int error = opened.error;
        if (!narrowerAccessMayPass(error) || i + 1 == tried.size())
            throwRunTimeError(runTimeErrorFor(error, FileOperation::Open, ChannelKind::DiskFile), where);
        refusedBy = error;
    }
}

// Something other than a regular file or a directory (a directory is refused as the
// access error it gives).
bool notARegularFile(const struct stat& status) {
    return !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

// Takes an open file description lock of `type` on the whole file, however long it grows;
// false when another description holds one that conflicts. A file system that keeps no
// such locks, or a description without the access the lock needs, leaves the file unlocked
// rather than unusable.
bool takeLock(int fd, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    while (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        if (errno == EINTR) continue;
        return errno != EAGAIN && errno != EACCES;
    }
    return true;
}

// A regular file whose length says nothing of what it holds: the kernel's generated files
// read as 0 bytes long and still give their text.
bool hasBytesPastItsLength(const FileChannel& record, const struct stat& status) {
    if (status.st_size != 0 || !record.readable) return false;
    std::uint8_t byte = 0;
    return readAll(record.fd.get(), {&byte, 1}, 0).done > 0;
}

// Sets the kind of the open file, and readies a device for unchanged bytes. Returns the
// file's status.
struct stat prepareOpened(FileChannel& record, const OpenRules& rules,
                          const std::source_location& where) {
    const int fd = record.fd.get();
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        throwRunTimeError(runTimeErrorFor(errno, FileOperation::Open, ChannelKind::DiskFile), where);
    if (S_ISDIR(status.st_mode))
        throwRunTimeError(runTimeErrorFor(EISDIR, FileOperation::Open, ChannelKind::DiskFile), where);
    if (rules.regularFileOnly && notARegularFile(status)) throwRunTimeError(err::BadFileMode, where);
    const bool device =
        S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
    record.kind = device ? ChannelKind::CharacterDevice : ChannelKind::DiskFile;
    // A device that is written stays non-blocking: a write waits for it in poll(), where the
    // user's break can end the wait.
    const int flags = ::fcntl(fd, F_GETFL);
    const int wanted = device && record.writable ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
    if (flags < 0 || ::fcntl(fd, F_SETFL, wanted) != 0)
        throwRunTimeError(runTimeErrorFor(errno, FileOperation::Open, record.kind), where);
    if (device && TerminalDeviceMode::isTerminal(fd)) {
        try {
            record.terminalMode = std::make_unique<TerminalDeviceMode>(fd);
        } catch (const std::system_error&) {
            throwRunTimeError(err::DeviceIoError, where);
        }
    }
    return status;
}

} // namespace

FileChannels::~FileChannels() {
    while (!channels_.empty()) {
        const auto last = std::prev(channels_.end());
        if (last->second.user != nullptr) last->second.user->stopUsing();
        channels_.erase(last);
    }
}

void FileChannels::openBinary(int channel, std::string_view name, WhenMissing whenMissing,
                              std::source_location where) {
    openBinary(channel, name, OpenRules{.whenMissing = whenMissing}, where);
}

void FileChannels::openBinary(int channel, std::string_view name, const OpenRules& rules,
                              std::source_location where) {
    if (const int refusal = nameRefusal(name); refusal != 0) throwRunTimeError(refusal, where);
    if (channel < firstChannel || channel > lastChannel) throwRunTimeError(err::BadFileNameOrNumber, where);
    if (isOpen(channel)) throwRunTimeError(err::FileAlreadyOpen, where);
    FileChannel record;
    record.completedName = cp866NameToUtf8(name);
    // Looked at before it is opened: opening a FIFO or a device already acts on it (a
    // FIFO's writer goes on and writes into a pipe that is then thrown away).
    struct stat status {};
    const bool found = ::stat(record.completedName.c_str(), &status) == 0;
    if (found && rules.regularFileOnly && notARegularFile(status)) throwRunTimeError(err::BadFileMode, where);
    openWithAccess(record, rules, found ? &status : nullptr, where);
    const struct stat opened = prepareOpened(record, rules, where);
    if (S_ISREG(opened.st_mode)) lockAndPlace(record, rules, opened, where);
    channels_.emplace(channel, std::move(record));
}

void FileChannels::lockAndPlace(FileChannel& record, const OpenRules& rules,
                                const struct stat& status, const std::source_location& where) {
    if (rules.regularFileOnly && hasBytesPastItsLength(record, status))
        throwRunTimeError(err::BadFileMode, where);
    const std::vector<FileChannel*> sharing =
        rules.writeBesideWhenShared ? channelsOnFile(status) : std::vector<FileChannel*>{};
    // The lock against writers of a channel that shares the file would refuse this one's
    // write lock (two descriptions conflict even in one process), so that channel's own
    // lock becomes the write lock, in one step, and holds the file for both.
    FileChannel* holder = &record;
    for (FileChannel* other : sharing)
        if (other->writable) holder = other;
    if (rules.lockWhileOpen) {
        if (!takeLock(holder->fd.get(), F_WRLCK)) throwRunTimeError(err::PermissionDenied, where);
    } else if (rules.lockAgainstWriters) {
        if (!takeLock(record.fd.get(), F_RDLCK)) throwRunTimeError(err::PermissionDenied, where);
    }
    if (sharing.empty()) return;
    try {
        record.replacement = std::make_unique<ReplacementFile>(record.completedName);
    } catch (const FileFailure& failure) {
        if (rules.lockWhileOpen && holder != &record) takeLock(holder->fd.get(), F_RDLCK);
        throwRunTimeError(failure.number, where);
    }
}

std::vector<FileChannel*> FileChannels::channelsOnFile(const struct stat& file) {
    std::vector<FileChannel*> found;
    for (auto& [number, record] : channels_) {
        struct stat status {};
        if (::fstat(record.fd.get(), &status) == 0 && status.st_dev == file.st_dev &&
            status.st_ino == file.st_ino)
            found.push_back(&record);
    }
    return found;
}

std::int64_t FileChannels::channelLength(int channel, std::source_location where) {
    FileChannel& record = openChannel(channel, where);
    if (record.kind == ChannelKind::CharacterDevice) return record.bytesWritten;
    // Transfers are positioned on their own, so moving the file offset here costs nothing.
    const off_t end = ::lseek(record.fd.get(), 0, SEEK_END);
    if (end < 0) throwRunTimeError(runTimeErrorFor(errno, FileOperation::Length, record.kind), where);
    return end;
}

FileChannel& FileChannels::openRecord(int channel, std::source_location where) {
    return openChannel(channel, where);
}

void FileChannels::raiseShortWrite(int channel, int errnoValue, std::source_location where) {
    const ChannelKind kind = openChannel(channel, where).kind;
    if (errnoValue != 0 && !outOfRoom(errnoValue))
        throwRunTimeError(runTimeErrorFor(errnoValue, FileOperation::Write, kind), where);
    const int number = errnoValue != 0 ? runTimeErrorFor(errnoValue, FileOperation::Write, kind)
                       : kind == ChannelKind::DiskFile ? err::DiskFull
                                                       : err::DeviceIoError;
    // The short write has been reported already; how the close goes adds nothing.
    closeChannel(channel);
    throwRunTimeError(number, where);
}

void FileChannels::truncateChannel(int channel, std::int64_t length, std::source_location where) {
    if (length < 0) throwRunTimeError(err::BadRecordNumber, where);
    FileChannel& record = openChannel(channel, where);
    if (record.kind == ChannelKind::CharacterDevice) return;
    struct stat status {};
    if (::fstat(record.writeFd(), &status) != 0)
        throwRunTimeError(runTimeErrorFor(errno, FileOperation::Truncate, record.kind), where);
    // A block device keeps the size it has.
    if (!S_ISREG(status.st_mode) || status.st_size == length) return;
    if (!record.writable)
        throwRunTimeError(runTimeErrorFor(record.accessRefusedBy, FileOperation::Truncate, record.kind), where);
    const SignalsHeld signals(writeSignals());
    while (::ftruncate(record.writeFd(), length) != 0) {
        if (errno == EINTR) continue;
        const int failure = errno;
        signals.discardRaisedBy(failure);
        throwRunTimeError(runTimeErrorFor(failure, FileOperation::Truncate, record.kind), where);
    }
}

void FileChannels::commitChannel(int channel, std::source_location where) {
    FileChannel& record = openChannel(channel, where);
    if (!record.replacement) return;
    if (record.user != nullptr) record.user->stopUsing();
    try {
        record.replacement->commit();
    } catch (const FileFailure& failure) {
        closeChannel(channel); // the file stays as it was; the failure is the report
        throwRunTimeError(failure.number, where);
    }
    if (const int failure = closeChannel(channel); failure != 0) throwRunTimeError(failure, where);
}

void FileChannels::closeChannels(std::initializer_list<int> channels, std::source_location where) {
    std::vector<int> numbers(channels);
    std::sort(numbers.begin(), numbers.end(), std::greater<>());
    int firstFailure = 0;
    for (int number : numbers) {
        if (!isOpen(number)) continue;
        const int failure = closeChannel(number);
        if (firstFailure == 0) firstFailure = failure;
    }
    if (firstFailure != 0) throwRunTimeError(firstFailure, where);
}

void FileChannels::closeAllChannels(std::source_location where) {
    int firstFailure = 0;
    while (!channels_.empty()) {
        const int failure = closeChannel(std::prev(channels_.end())->first);
        if (firstFailure == 0) firstFailure = failure;
    }
    if (firstFailure != 0) throwRunTimeError(firstFailure, where);
}

FileChannel& FileChannels::openChannel(int channel, const std::source_location& where) {
    const auto found = channels_.find(channel);
    if (found == channels_.end()) throwRunTimeError(err::BadFileNameOrNumber, where);
    return found->second;
}

int FileChannels::closeChannel(int channel) {
    auto node = channels_.extract(channel);
    FileChannel& record = node.mapped();
    if (record.user != nullptr) record.user->stopUsing();
    int failure = 0;
    if (record.terminalMode && record.terminalMode->restore() != 0) failure = err::DeviceIoError;
    // Linux frees the descriptor even when close is interrupted: it is never retried.
    if (::close(record.fd.release()) != 0 && errno != EINTR && failure == 0)
        failure = runTimeErrorFor(errno, FileOperation::Close, record.kind);
    return failure;
}

} // namespace qts
