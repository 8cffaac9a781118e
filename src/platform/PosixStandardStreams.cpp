#include "platform/PosixStandardStreams.h"

#include "platform/InputLine.h"
#include "posix/AwaitReady.h"
#include "posix/WriteFully.h"
#include "posix/SignalsHeld.h"

#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace qts {

namespace {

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
    // A pipe whose reader has gone must not kill the program with SIGPIPE (which would leave
    // the terminal in raw mode): the write fails instead, and a failed write is ignored.
    std::optional<SignalsHeld> guard;
    if (outputIsPipe_) guard.emplace(writeSignals());
    if (!writeFully(outputFd_, bytes.data(), bytes.size()) && guard) guard->discardRaisedBy(errno);
}

} // namespace qts
