#pragma once

#include <csignal>

namespace qts {

// The one process-wide record of a file to remove when a signal ends the program, because
// a signal handler can reach no object: the new file an output is being written to, which
// must not stay behind, half-written, when SIGTERM, SIGINT or SIGHUP ends a run.
//
// `installPendingRemoval` sets the handlers once: each removes the recorded file (unlink
// only, async-signal-safe) and then lets the signal take its default course, so the
// program dies of it as it would have. It also ignores SIGXFSZ, so that a write beyond the
// file size limit fails as a full disk instead of killing the program before it can
// clean up.
void installPendingRemoval();

// Holds SIGTERM, SIGINT and SIGHUP back for its life, so that creating or renaming a file
// and changing the record happen as one step to a handler.
class TerminationSignalsHeld {
public:
    TerminationSignalsHeld() noexcept;
    TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
    TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;
    ~TerminationSignalsHeld();

private:
    sigset_t previous_;
};

// Records `name` (copied) as the file to remove; at most one at a time, a new one replaces
// the old. Call with the signals held. False when the name is too long to record.
bool recordPendingRemoval(const char* name) noexcept;
// Forgets it, after the file was renamed or removed. Call with the signals held.
void clearPendingRemoval() noexcept;

} // namespace qts
