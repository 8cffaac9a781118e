#pragma once

#include <csignal>
#include <string_view>

namespace qts {

// The one process-wide record of what to do when a signal ends the program, because a
// signal handler can reach no object: the new file an output is being written to, when it
// has a name, which must not stay behind, half-written, when a signal ends a run, and the
// line that tells the user what became of the target. The signals are every one whose
// default action ends the program and that can be caught (SIGTERM, SIGINT, SIGHUP, SIGQUIT,
// SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, the real-time signals, ...), but the crash signals.
//
// `installPendingRemoval` sets the handlers once: each removes the recorded file and
// writes the recorded line on standard error (unlink and write only, async-signal-safe),
// and then lets the signal take its default course, so the program dies of it as it
// would have. It also ignores SIGXFSZ, so that a write beyond the
// file size limit fails as a full disk instead of killing the program before it can
// clean up.
void installPendingRemoval();

// Those signals, to hold back (SignalsHeld) while creating or renaming a file and changing
// the record, so that both happen as one step to a handler.
sigset_t terminationSignals() noexcept;

// Records `name` (copied) as the file to remove; at most one at a time, a new one replaces
// the old. Call with the signals held. False when the name is too long to record.
bool recordPendingRemoval(const char* name) noexcept;
// Forgets it, after the file was renamed or removed. Call with the signals held.
void clearPendingRemoval() noexcept;

// Records `line` (copied, a whole line with its newline) for a terminating signal to write
// on standard error for its life: what became of the target being converted. A target
// that a rename replaced is no longer as the line says, so ReplacementFile::commit forgets
// the line in the same step as the rename. A line too long to record is cut.
class InterruptionNote {
public:
    explicit InterruptionNote(std::string_view line) noexcept;
    InterruptionNote(const InterruptionNote&) = delete;
    InterruptionNote& operator=(const InterruptionNote&) = delete;
    ~InterruptionNote();
};

// Forgets the line of the InterruptionNote in force. Call with the signals held.
void clearInterruptionNote() noexcept;

} // namespace qts
