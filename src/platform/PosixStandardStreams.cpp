#include "platform/PosixStandardStreams.h"

#include "platform/AwaitReady.h"
#include "platform/WriteFully.h"
#include "platform/WriteSignalGuard.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace qts {

namespace {

bool canRaiseSigpipe(int fd) {
    struct stat st{};
    return ::fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

} // namespace

PosixStandardStreams::PosixStandardStreams(int inputFd, int outputFd)
    : inputFd_(inputFd), outputFd_(outputFd), inputRedirected_(!::isatty(inputFd)),
      outputRedirected_(!::isatty(outputFd)), outputIsPipe_(canRaiseSigpipe(outputFd)) {}

int PosixStandardStreams::readInputByte() {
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
    std::optional<WriteSignalGuard> guard;
    if (outputIsPipe_) guard.emplace();
    if (!writeFully(outputFd_, bytes.data(), bytes.size()) && guard) guard->discardRaisedBy(errno);
}

} // namespace qts
