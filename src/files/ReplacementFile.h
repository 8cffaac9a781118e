#pragma once

#include "platform/UniqueFd.h"

#include <sys/stat.h>

#include <optional>
#include <string>

namespace qts {

// The result of a conversion on its way to a named regular file: written to a new file
// beside the target (the same folder, a name of its own, created exclusively) and renamed
// over the target only when complete, so the target is either as it was or whole, never
// half-written. Until then the new file is recorded for removal on a terminating signal
// (PendingRemoval); an object that goes without `commit` removes it.
//
// A target that is a symbolic link is followed: the file it names is replaced and the link
// stays. Nothing is synced to the disk, as with `sed -i`: after a power cut the target can
// be the old file, the new one, or (on some file systems) empty.
class ReplacementFile {
public:
    // Throws FileFailure (Write) for an existing target the user may not write, before
    // anything is created, and (Create) when the folder takes no new file.
    explicit ReplacementFile(const std::string& target);
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile();

    int fd() const noexcept { return fd_.get(); }
    // Whether there was a file to replace, when the object was made.
    bool replacesAFile() const noexcept { return original_.has_value(); }
    // The name of the new file, while it exists.
    const std::string& temporaryName() const noexcept { return temporary_; }

    // Gives the new file the permission bits and, where the system allows, the owner and
    // group of the target it replaces (those a newly created file gets when there was
    // none), closes it and renames it over the target. Throws FileFailure (Rename when the
    // rename fails); the new file is removed then.
    void commit();

private:
    void remove() noexcept;

    std::string target_;
    std::string temporary_;
    std::optional<struct stat> original_;
    UniqueFd fd_;
};

} // namespace qts
