/*
 * Picks the temporary folder and opens in it a read-write file without a name, whose space the
 * system frees once the last descriptor to it closes.
 */
#include "files/SpoolFile.h"

#include "files/FileFailure.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace qts {

std::string spoolFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

UniqueFd createSpoolFile(const std::string& base) {
    int fd = ::open(base.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Other errors, such as EACCES or ENOSPC, skip the fallback and are thrown below.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a named one, removed at once.
        std::string pattern = base + "/qts-spool-XXXXXX";
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd >= 0) ::unlink(pattern.c_str());
    }
    if (fd < 0) throw fileFailure(errno, FileOperation::Create);
    return UniqueFd(fd);
}

} // namespace qts
