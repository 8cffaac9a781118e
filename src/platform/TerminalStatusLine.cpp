/*
 * Keeps one line of a terminal up to date in place; when the descriptor is not a terminal nothing
 * is written, and shown_ remembers whether there is text for erase() to remove.
 */
#include "platform/TerminalStatusLine.h"

#include "posix/WriteFully.h"

#include <unistd.h>

#include <string>

namespace qts {

namespace {

// CR to column 1, then EL: the rest of the line erased.
constexpr std::string_view eraseLine = "\r\x1b[K";
constexpr std::string_view toColumnOne = "\r";
constexpr std::string_view eraseToEnd = "\x1b[K";

} // namespace

TerminalStatusLine::TerminalStatusLine(int fd) : fd_(fd), enabled_(::isatty(fd) == 1) {}

void TerminalStatusLine::show(std::string_view text) {
    if (!enabled_) return;
    std::string line;
    line.reserve(toColumnOne.size() + text.size() + eraseToEnd.size());
    line.append(toColumnOne).append(text).append(eraseToEnd);
    // A failed update does not clear shown_, as earlier text may still stand on the line.
    shown_ = writeFully(fd_, line.data(), line.size()) || shown_;
}

std::string_view TerminalStatusLine::erasure() const noexcept {
    return enabled_ ? eraseLine : std::string_view();
}

void TerminalStatusLine::erase() noexcept {
    if (!shown_) return;
    shown_ = false;
    writeFully(fd_, eraseLine.data(), eraseLine.size());
}

} // namespace qts
