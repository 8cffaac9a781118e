#include "files/MissingFile.h"

#include "files/ErrnoMap.h"
#include "errors/ErrorMessages.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace qts {

int missingFileNumber(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // The slash stays when it is the root's.
    const std::string folder = slash == std::string::npos
                                   ? std::string(".")
                                   : path.substr(0, std::max<std::size_t>(slash, 1));
    struct stat status {};
    const int error = ::stat(folder.c_str(), &status) != 0 ? errno
                      : S_ISDIR(status.st_mode)             ? 0
                                                            : ENOTDIR;
    return error == 0 ? err::FileNotFound
                      : runTimeErrorFor(error, FileOperation::Open, ChannelKind::DiskFile);
}

} // namespace qts
