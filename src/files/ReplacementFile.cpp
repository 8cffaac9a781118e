#include "files/ReplacementFile.h"

#include "files/FileFailure.h"
#include "files/PendingRemoval.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace qts {

namespace {

// The file a name finally reaches when it is a symbolic link; the name itself otherwise,
// also when the link leads nowhere (the link is then replaced).
std::string followLinks(const std::string& name) {
    struct stat status {};
    if (::lstat(name.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return name;
    char* resolved = ::realpath(name.c_str(), nullptr);
    if (resolved == nullptr) return name;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return path.substr(0, slash + 1);
}

std::string baseOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t creationMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Creates a new file from a mkstemp pattern (changed in place to the name created) and
// records it for removal, as one step to the terminating signals.
int createRecorded(std::string& pattern) {
    const TerminationSignalsHeld held;
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0 && !recordPendingRemoval(pattern.c_str())) {
        const int error = ENAMETOOLONG;
        ::unlink(pattern.c_str());
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace

ReplacementFile::ReplacementFile(const std::string& target) : target_(followLinks(target)) {
    struct stat status {};
    if (::stat(target_.c_str(), &status) == 0) {
        original_ = status;
        // The rename needs only the folder's permission; the file's own must let the user
        // write it as well, as cp and a shell's redirection require.
        if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0)
            throw fileFailure(errno, FileOperation::Write);
    }

    // Hidden and named after the target, so a stray one (after SIGKILL) tells where it
    // came from; a name too long for that falls back to a short one.
    const std::string folder = folderOf(target_);
    std::string pattern = folder + "." + baseOf(target_) + ".qts-XXXXXX";
    int fd = createRecorded(pattern);
    if (fd < 0 && errno == ENAMETOOLONG) {
        pattern = folder + ".qts-XXXXXX";
        fd = createRecorded(pattern);
    }
    if (fd < 0) throw fileFailure(errno, FileOperation::Create);
    fd_.reset(fd);
    temporary_ = std::move(pattern);
}

ReplacementFile::~ReplacementFile() {
    remove();
}

void ReplacementFile::remove() noexcept {
    if (temporary_.empty()) return;
    const TerminationSignalsHeld held;
    ::unlink(temporary_.c_str());
    clearPendingRemoval();
    temporary_.clear();
}

void ReplacementFile::commit() {
    const int fd = fd_.get();
    mode_t mode;
    if (!original_) {
        mode = creationMode();
    } else {
        mode = original_->st_mode & 07777;
        // The owner first: a change of owner clears the set-user-ID bit that fchmod then
        // gives back. Only root may give a file away; the group may still be kept.
        if (original_->st_uid != ::geteuid() || original_->st_gid != ::getegid()) {
            if (::fchown(fd, original_->st_uid, original_->st_gid) != 0)
                (void)::fchown(fd, static_cast<uid_t>(-1), original_->st_gid);
        }
    }
    if (::fchmod(fd, mode) != 0) {
        const int error = errno;
        remove();
        throw fileFailure(error, FileOperation::Write);
    }
    // A delayed write error (NFS, a full quota) shows at the close.
    if (::close(fd_.release()) != 0) {
        const int error = errno;
        remove();
        throw fileFailure(error, FileOperation::Close);
    }
    const TerminationSignalsHeld held;
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary_.c_str());
        clearPendingRemoval();
        temporary_.clear();
        throw fileFailure(error, FileOperation::Rename);
    }
    clearPendingRemoval();
    clearInterruptionNote();
    temporary_.clear();
}

} // namespace qts
