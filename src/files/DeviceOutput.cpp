/*
 * Sorts an output name by its file type and opens it write-only if it is neither regular file nor
 * directory.
 */
#include "files/DeviceOutput.h"

#include "files/FileFailure.h"
#include "posix/OpenFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace qts {

std::optional<UniqueFd> openDeviceOutput(const std::string& name) {
    struct stat status {};
    // Any failure of stat, not just a missing name, returns nothing here.
    if (::stat(name.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return std::nullopt;
    if (S_ISDIR(status.st_mode)) throw fileFailure(EISDIR, FileOperation::Open);
    Opened opened = openFile(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (!opened.ok()) throw fileFailure(opened.error, FileOperation::Open, ChannelKind::CharacterDevice);
    return std::move(opened.fd);
}

} // namespace qts
