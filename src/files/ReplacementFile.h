#pragma once

#include "posix/UniqueFd.h"

#include <sys/stat.h>

#include <optional>
#include <string>

namespace qts {

// The result of a conversion on its way to a named regular file: written to a new file and
// put in the target's place only when complete, so the target is either as it was or whole,
// never half-written.
//
// The new file is made in the target's folder with no name (O_TMPFILE), so nothing of it
// can stay behind, whatever ends the program (a signal, SIGKILL, a power cut); `commit`
// names it and renames it over the target. Where the file system makes no nameless file, it
// is made with a name of its own (`.NAME.qts-XXXXXX`), recorded for removal on a terminating
// signal (PendingRemoval); an object that goes without `commit` removes it.
//
// A folder the user may not write, holding a target the user may write: the result goes to
// a nameless file in the temporary folder (TMPDIR, else /tmp), and `commit` writes it over
// the target in place, as cp and a shell's redirection write. Only that copy is not atomic:
// any failure before it leaves the target as it was, and one during it leaves the target
// written in part (`writtenInPart`). Terminating signals are held back while it copies.
//
// A target that is a symbolic link is followed, also when the file it names does not yet
// exist: that file is made, and the link stays. Nothing is synced to the disk, as with
// `sed -i`: after a power cut the target can be the old file, the new one, or (on some file
// systems) empty.
class ReplacementFile {
public:
    // Throws FileFailure (Write) for an existing target the user may not write, before
    // anything is created, and (Create) when no new file can be made (`temporaryIn` names
    // the folder it was to be made in).
    explicit ReplacementFile(const std::string& target);
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile();

    int fd() const noexcept { return fd_.get(); }
    // Whether there was a file to replace, when the object was made.
    bool replacesAFile() const noexcept { return original_.has_value(); }
    // The temporary folder the result waits in, when it is to be copied over the target
    // in place; empty when the new file is in the target's own folder.
    const std::string& copiedFrom() const noexcept { return spoolFolder_; }
    // A failed `commit` that had begun to write over the target in place.
    bool writtenInPart() const noexcept { return writtenInPart_; }

    // Gives the new file the permission bits and, where the system allows, the owner and
    // group of the target it replaces (those a newly created file gets when there was
    // none), closes it and renames it over the target, or writes it over the target.
    // Throws FileFailure (Rename when the rename fails, Write for the copy); the new file
    // is removed then.
    void commit();

private:
    void remove() noexcept;
    void renameOver();
    void copyOver();

    std::string target_;
    std::string temporary_;
    std::string spoolFolder_;
    std::optional<struct stat> original_;
    UniqueFd fd_;
    bool named_ = false; // the new file has a name (temporary_) from its creation
    bool writtenInPart_ = false;
};

} // namespace qts
