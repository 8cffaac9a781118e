#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace qts {

// What makes a file the one it is, whatever names it has: its device and inode. Two names
// (hard links, a symbolic link and its target, one name given twice) are one file when
// their identities are equal.
struct FileIdentity {
    dev_t device;
    ino_t inode;

    bool operator==(const FileIdentity&) const noexcept = default;
};

// The identity of the regular file open on `fd`; nothing for anything else (a pipe, a
// terminal, /dev/null), which cannot be read back as it is written.
std::optional<FileIdentity> regularFileIdentity(int fd) noexcept;

// The identity of the file `name` leads to, links followed; nothing when it cannot be found.
std::optional<FileIdentity> fileIdentity(const std::string& name) noexcept;

} // namespace qts
