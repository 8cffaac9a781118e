#include "files/DeviceOutput.h"

#include "files/FileFailure.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace qts {

std::optional<UniqueFd> openDeviceOutput(const std::string& name) {
    struct stat status {};
    if (::stat(name.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return std::nullopt;
    if (S_ISDIR(status.st_mode)) throw fileFailure(EISDIR, FileOperation::Open);
    int fd;
    do fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) throw fileFailure(errno, FileOperation::Open, ChannelKind::CharacterDevice);
    return UniqueFd(fd);
}

} // namespace qts
