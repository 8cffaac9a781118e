#include "files/ReplacementFile.h"

#include "files/FileFailure.h"
#include "files/FileHoles.h"
#include "files/PendingRemoval.h"
#include "files/SpoolFile.h"
#include "posix/OpenFile.h"
#include "posix/SignalsHeld.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace qts {

namespace {

// The folder part of `path` with its last slash ("" for a bare name), for a name to follow.
std::string folderOf(const std::string& path) {
    return std::filesystem::path(path).remove_filename();
}

std::string baseOf(const std::string& path) {
    return std::filesystem::path(path).filename();
}

// The file a name finally reaches through symbolic links, as an open with O_CREAT reaches
// it: where the last link leads nowhere, the file it names, to be created there.
std::string followLinks(const std::string& name) {
    std::string path = name;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            std::string result(resolved);
            std::free(resolved);
            return result;
        }
        if (errno != ENOENT) throw fileFailure(errno, FileOperation::Open);
        std::vector<char> link(PATH_MAX);
        const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
        if (length < 0) throw fileFailure(errno, FileOperation::Open);
        const std::string next(link.data(), static_cast<std::size_t>(length));
        path = next.starts_with('/') ? next : folderOf(path) + next;
    }
    throw fileFailure(ELOOP, FileOperation::Open);
}

mode_t creationMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Hidden and named after the target, so that a stray one (after SIGKILL, where a file must
// be named from the start) tells where it came from; a name too long for that falls back to
// a short one. The last six characters are to be made unique.
std::string hiddenPattern(const std::string& target, bool shortForm) {
    return folderOf(target) + "." + (shortForm ? "" : baseOf(target) + ".") + "qts-XXXXXX";
}

// Creates a new file from a mkstemp pattern (changed in place to the name created) and
// records it for removal, as one step to the terminating signals.
int createRecorded(std::string& pattern) {
    const SignalsHeld held(terminationSignals());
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

// A nameless file in `folder`, or -1 (errno set). The path of its descriptor under /proc
// is what names it later, so without /proc none is made (ENOTSUP).
int createNameless(const std::string& folder) {
    if (::access("/proc/self/fd", X_OK) != 0) {
        errno = ENOTSUP;
        return -1;
    }
    int fd;
    do fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// The errors of a file system (or a kernel) that makes no nameless file, or not here (a
// pseudo file system may refuse it where it refuses any new file: then that is said).
bool namelessUnsupported(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP || error == EISDIR || error == EINVAL ||
           error == EPERM;
}

// Gives the nameless file `fd` a name from `pattern` that no file has yet, records it for
// removal and returns it, as one step to the terminating signals (the caller holds them).
// Throws FileFailure (Rename).
std::string nameAndRecord(int fd, std::string pattern) {
    static constexpr char letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const std::size_t suffix = pattern.size() - 6;
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            throw fileFailure(errno, FileOperation::Rename);
        for (std::size_t i = 0; i < 6; ++i) pattern[suffix + i] = letters[random[i] % 62];
        if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, pattern.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            if (recordPendingRemoval(pattern.c_str())) return pattern;
            ::unlink(pattern.c_str());
            throw fileFailure(ENAMETOOLONG, FileOperation::Rename);
        }
        if (errno != EEXIST) throw fileFailure(errno, FileOperation::Rename);
    }
    throw fileFailure(EEXIST, FileOperation::Rename);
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

    const std::string folder = folderOf(target_);
    int fd = createNameless(folder);
    if (fd < 0 && namelessUnsupported(errno)) {
        std::string pattern = hiddenPattern(target_, false);
        fd = createRecorded(pattern);
        if (fd < 0 && errno == ENAMETOOLONG) {
            pattern = hiddenPattern(target_, true);
            fd = createRecorded(pattern);
        }
        if (fd >= 0) {
            named_ = true;
            temporary_ = std::move(pattern);
        }
    }
    if (fd < 0 && errno == EACCES && original_) {
        // The folder takes no new file, but the target may be written over.
        const std::string spool = qts::spoolFolder();
        try {
            fd_ = createSpoolFile(spool);
        } catch (FileFailure& failure) {
            failure.temporaryIn = spool;
            throw;
        }
        spoolFolder_ = spool;
        return;
    }
    if (fd < 0) {
        FileFailure failure = fileFailure(errno, FileOperation::Create);
        failure.temporaryIn = folder.empty() ? "." : folder;
        throw failure;
    }
    fd_.reset(fd);
}

ReplacementFile::~ReplacementFile() {
    remove();
}

void ReplacementFile::remove() noexcept {
    if (temporary_.empty()) return;
    const SignalsHeld held(terminationSignals());
    ::unlink(temporary_.c_str());
    clearPendingRemoval();
    temporary_.clear();
}

void ReplacementFile::commit() {
    if (!spoolFolder_.empty()) {
        copyOver();
        return;
    }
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
    renameOver();
}

void ReplacementFile::renameOver() {
    if (!named_) {
        // Named only now, beside the target, for the rename that puts it in place.
        const SignalsHeld held(terminationSignals());
        try {
            temporary_ = nameAndRecord(fd_.get(), hiddenPattern(target_, false));
        } catch (const FileFailure& failure) {
            if (failure.errnoValue != ENAMETOOLONG) throw;
            temporary_ = nameAndRecord(fd_.get(), hiddenPattern(target_, true));
        }
    }
    // A delayed write error (NFS, a full quota) shows at the close.
    if (::close(fd_.release()) != 0) {
        const int error = errno;
        remove();
        throw fileFailure(error, FileOperation::Close);
    }
    const SignalsHeld held(terminationSignals());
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

void ReplacementFile::copyOver() {
    // A signal waits for the copy, which no handler could finish or undo.
    const SignalsHeld held(terminationSignals());
    Opened opened = openFile(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (!opened.ok()) throw fileFailure(opened.error, FileOperation::Write);
    UniqueFd target = std::move(opened.fd);
    const int fd = target.get();
    if (::ftruncate(fd, 0) != 0) throw fileFailure(errno, FileOperation::Write);
    writtenInPart_ = true;
    try {
        copyKeepingHoles(fd_.get(), fd);
    } catch (FileFailure& failure) {
        if (failure.operation == FileOperation::Read) failure.temporaryIn = spoolFolder_;
        throw;
    }
    if (::close(target.release()) != 0) throw fileFailure(errno, FileOperation::Close);
    writtenInPart_ = false;
    fd_.reset();
    clearInterruptionNote();
}

} // namespace qts
