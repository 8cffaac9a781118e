#pragma once

#include "platform/TerminalStatusLine.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qts {

// The one-line progress display of a conversion on standard error: the input it is on when
// there are several, bytes, percent of the current input when its size is known, speed.
// Shown only when standard error is a terminal (platform's TerminalStatusLine) and the run
// has taken more than about a second; refreshed a few times a second at most and erased at
// the end, so it never mixes with a message or stays behind.
class Progress {
public:
    // `fd` is standard error; nothing is ever shown unless it is a terminal.
    explicit Progress(int fd);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    ~Progress();

    // Names the input the line is on from now, for a run of several inputs: `shown` is the
    // name as messages show it. A long one is shown by its end, which tells names apart.
    void nameInput(std::string_view shown);
    // A new input of `size` bytes (nothing: unknown) begins.
    void beginInput(std::optional<std::uint64_t> size) noexcept;
    // `bytes` more of it are done. Cheap: a clock read and a comparison.
    void advance(std::uint64_t bytes);
    // Takes the line away before anything else is written to the terminal.
    void erase() noexcept;
    // What takes the line away, to begin a message written where `erase` cannot be called
    // (a signal handler): nothing unless standard error is a terminal.
    std::string_view erasure() const noexcept;

private:
    void show(std::chrono::steady_clock::time_point now);

    TerminalStatusLine line_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point nextShow_;
    std::uint64_t runBytes_ = 0;
    std::uint64_t inputBytes_ = 0;
    std::optional<std::uint64_t> inputSize_;
    std::string name_;
};

} // namespace qts
