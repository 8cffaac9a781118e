#pragma once

#include "files/ChannelKind.h"
#include "posix/UniqueFd.h"

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace qts {

// A source the command line reads from start to end: a named file or standard input,
// which may be a regular file, a pipe, a terminal or a device. Every failure throws a
// FileFailure.
class InputFile {
public:
    // Opens `name` for reading. A directory is refused as EISDIR.
    static InputFile open(const std::string& name);
    // Opens `name` for reading only if it is a regular file, the only kind that converts in
    // place; nothing otherwise. Anything else (a FIFO, a device) is refused before it is
    // opened, and the open itself never waits: opening a FIFO would wait for a writer and
    // then take the writer's data. A directory is refused as EISDIR.
    static std::optional<InputFile> openRegular(const std::string& name);
    // Standard input, left open when the object goes.
    static InputFile standardInput();
    // A descriptor of the program's own (a spool file), read from its start and closed
    // when the object goes.
    static InputFile fromDescriptor(UniqueFd fd);

    int fd() const noexcept { return fd_; }
    const struct stat& status() const noexcept { return status_; }
    bool regular() const noexcept { return S_ISREG(status_.st_mode); }
    ChannelKind kind() const noexcept {
        return regular() ? ChannelKind::DiskFile : ChannelKind::CharacterDevice;
    }
    // The bytes between where reading started and the end, for a regular file.
    std::optional<std::uint64_t> size() const noexcept;

    // For a regular file that is shorter now than when it was opened: how long it is now
    // from where reading started (cut shorter than that start: 0). Nothing for any other,
    // and for a file as long or longer.
    std::optional<std::uint64_t> shrunkTo() const noexcept;

    // The offset reading started at, for a regular file (-1 for any other).
    std::int64_t startOffset() const noexcept { return start_; }

    // Reads up to `buffer.size()` bytes; 0 at the end.
    std::size_t read(std::span<std::uint8_t> buffer);
    // The descriptor, when the object owns it, for the caller to close (standard input's
    // stays with the object); the object no longer reads after this.
    UniqueFd release() noexcept {
        fd_ = -1;
        return std::move(owned_);
    }
    // Goes back to where reading started; a source that cannot (a pipe) throws ESPIPE.
    void rewind();
    // Reading starts `bytes` further on, and goes on from there: what lies before is the
    // caller's (a byte order mark it dealt with). rewind, size and standAfter count from the
    // new start. A source that cannot seek throws ESPIPE.
    void startFurther(std::uint64_t bytes);
    // Stands where a sequential read of the first `bytes` from where reading started would
    // stand, whatever was read ahead of them: a program that shares the descriptor (the next
    // command of a script, reading the same standard input) goes on after what was taken. A
    // source that cannot seek (a pipe, whose bytes read ahead are gone) stays as it is.
    void standAfter(std::uint64_t bytes) const;

private:
    InputFile(UniqueFd owned, int fd);

    UniqueFd owned_;
    int fd_ = -1;
    struct stat status_ {};
    std::int64_t start_ = -1; // the offset reading started at; -1 when not seekable
};

} // namespace qts
