#include "files/PendingRemoval.h"

#include "posix/SignalsHeld.h"
#include "posix/WriteFully.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace qts {

namespace {

// Every signal whose default action ends the program and that a handler may catch, but
// those a fault raises in the thread that caused it (a crash is no request to stop).
constexpr int fixedSignals[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2,
                                SIGPIPE,   SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                                SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};

template <class Each>
void forEachHandled(Each each) {
    for (int signal : fixedSignals) each(signal);
    // The real-time signals end the program too; those below SIGRTMIN belong to the C library.
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) each(signal);
}

// Written only while the handled signals are held back, read only by their handler.
char pendingName[PATH_MAX + 1];
char pendingNote[PATH_MAX + 128];
std::size_t pendingNoteLength = 0;

void removePendingAndDie(int signal) {
    const int savedErrno = errno;
    if (pendingName[0] != '\0') ::unlink(pendingName);
    if (pendingNoteLength > 0) writeFully(STDERR_FILENO, pendingNote, pendingNoteLength);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signal, &byDefault, nullptr);
    // Delivered with its default action as soon as the handler returns and unblocks it.
    ::raise(signal);
    errno = savedErrno;
}

} // namespace

sigset_t terminationSignals() noexcept {
    sigset_t set;
    sigemptyset(&set);
    forEachHandled([&](int signal) { sigaddset(&set, signal); });
    return set;
}

void installPendingRemoval() {
    struct sigaction action {};
    action.sa_handler = removePendingAndDie;
    action.sa_mask = terminationSignals();
    forEachHandled([&](int signal) {
        struct sigaction previous {};
        ::sigaction(signal, nullptr, &previous);
        // A signal the caller's shell ignores (nohup, a background job) stays ignored.
        if (previous.sa_handler == SIG_IGN) return;
        ::sigaction(signal, &action, nullptr);
    });
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

bool recordPendingRemoval(const char* name) noexcept {
    const std::size_t length = std::strlen(name);
    if (length >= sizeof pendingName) return false;
    std::memcpy(pendingName, name, length + 1);
    return true;
}

void clearPendingRemoval() noexcept {
    pendingName[0] = '\0';
}

InterruptionNote::InterruptionNote(std::string_view line) noexcept {
    const SignalsHeld held(terminationSignals());
    pendingNoteLength = std::min(line.size(), sizeof pendingNote);
    std::memcpy(pendingNote, line.data(), pendingNoteLength);
    if (pendingNoteLength < line.size()) pendingNote[pendingNoteLength - 1] = '\n'; // still a line
}

InterruptionNote::~InterruptionNote() {
    const SignalsHeld held(terminationSignals());
    clearInterruptionNote();
}

void clearInterruptionNote() noexcept {
    pendingNoteLength = 0;
}

} // namespace qts
