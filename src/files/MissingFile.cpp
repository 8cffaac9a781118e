/*
 * Tells a missing file from a missing or unusable folder by a stat of the path's folder part.
 */
#include "files/MissingFile.h"

#include "errors/ErrorMessages.h"
#include "files/ErrnoMap.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

namespace qts {

int missingFileNumber(const std::string& path) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare name such as a.txt has no folder part, and stat fails with ENOENT on an empty path.
    if (folder.empty()) folder = ".";
    struct stat status {};
    const int error = ::stat(folder.c_str(), &status) != 0 ? errno
                      : S_ISDIR(status.st_mode)             ? 0
                                                            : ENOTDIR;
    return error == 0 ? err::FileNotFound
                      : runTimeErrorFor(error, FileOperation::Open, ChannelKind::DiskFile);
}

} // namespace qts
