/*
 * Turns an open descriptor or a name into the device and inode pair by which two ways to reach a
 * file are compared.
 */
#include "files/FileIdentity.h"

#include <sys/stat.h>

namespace qts {

std::optional<FileIdentity> regularFileIdentity(int fd) noexcept {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino};
}

std::optional<FileIdentity> fileIdentity(const std::string& name) noexcept {
    struct stat status {};
    if (::stat(name.c_str(), &status) != 0) return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino};
}

} // namespace qts
