#pragma once

#include <string_view>

namespace qts {

// One line of status that a terminal shows in place and a later message takes away: the
// text from column 1 over whatever the line held. Only a terminal gets it; for any other
// descriptor every call does nothing, so a log never holds a status line.
class TerminalStatusLine {
public:
    explicit TerminalStatusLine(int fd);
    TerminalStatusLine(const TerminalStatusLine&) = delete;
    TerminalStatusLine& operator=(const TerminalStatusLine&) = delete;

    bool enabled() const noexcept { return enabled_; }
    // Shows `text` in place of what the line showed.
    void show(std::string_view text);
    // Takes the line away, if it shows anything.
    void erase() noexcept;
    // The bytes that take the line away, for a message written where `erase` cannot be
    // called (a signal handler): nothing unless the descriptor is a terminal.
    std::string_view erasure() const noexcept;

private:
    int fd_;
    bool enabled_;
    bool shown_ = false;
};

} // namespace qts
