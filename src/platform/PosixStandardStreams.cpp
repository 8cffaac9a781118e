#include "platform/PosixStandardStreams.h"

#include "platform/InputLine.h"
#include "platform/WriteFully.h"

#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <optional>

namespace qts {

namespace {

// A descriptor someone left non-blocking is waited on rather than taken for an end.
void awaitReady(int fd, short events) {
    pollfd ready{fd, events, 0};
    while (::poll(&ready, 1, -1) < 0 && errno == EINTR) {
    }
}

// The console is the controlling terminal itself: another terminal (a second window, a
// serial line) is a device the stream was redirected to. A terminal answers tcgetsid() only
// for the session it controls.
bool isTheConsole(int fd) {
    return ::isatty(fd) == 1 && ::tcgetsid(fd) == ::getsid(0);
}

bool canRaiseSigpipe(int fd) {
    struct stat st{};
    return ::fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

// While it lives, a write to a pipe whose reader has gone fails with EPIPE instead of
// killing the process with SIGPIPE (which would leave the terminal in raw mode); the
// signal this thread then has pending is taken away again. Nothing process-wide changes.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    ~SigpipeBlock() {
        if (!wasPending_) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                timespec none{};
                sigtimedwait(&pipe_, nullptr, &none);
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t pipe_;
    sigset_t previous_;
    bool wasPending_ = false;
};

} // namespace

PosixStandardStreams::PosixStandardStreams(int inputFd, int outputFd)
    : inputFd_(inputFd), outputFd_(outputFd), inputRedirected_(!isTheConsole(inputFd)),
      outputRedirected_(!isTheConsole(outputFd)), outputIsPipe_(canRaiseSigpipe(outputFd)) {}

int PosixStandardStreams::readInputByte() {
    if (taken_ == line_.size()) readLine();
    if (taken_ == line_.size()) return -1;
    return static_cast<std::uint8_t>(line_[taken_++]);
}

void PosixStandardStreams::readLine() {
    line_.clear();
    taken_ = 0;
    if (ended_) return;
    for (;;) {
        const int byte = readRawByte();
        if (byte < 0) {
            ended_ = true;
            break;
        }
        if (byte == '\r' || byte == '\n') {
            line_ = decodeInputLine(line_);
            line_ += static_cast<char>(byte);
            return;
        }
        line_ += static_cast<char>(byte);
        // Too long to be a name: handed out as it is, the rest of it byte by byte.
        if (line_.size() == longestDecodedLine) return;
    }
    line_ = decodeInputLine(line_);
}

int PosixStandardStreams::readRawByte() {
    for (;;) {
        unsigned char byte;
        ssize_t n = ::read(inputFd_, &byte, 1);
        if (n == 1) return byte;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            awaitReady(inputFd_, POLLIN);
            continue;
        }
        return -1;
    }
}

void PosixStandardStreams::writeOutput(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    std::optional<SigpipeBlock> noSigpipe;
    if (outputIsPipe_) noSigpipe.emplace();
    writeFully(outputFd_, bytes.data(), bytes.size()); // a failed write is ignored
}

} // namespace qts
