#pragma once

#include "cli/Progress.h"
#include "files/FileFailure.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace qts {

// The messages of a run on standard error, one line each, `qts-decoder: NAME: what`, and
// the exit status they add up to: 0 while nothing failed, else the number of the first
// failure. The progress line is taken away before a message is written.
class Report {
public:
    Report(std::FILE* err, Progress& progress) noexcept : err_(err), progress_(progress) {}

    // A failure of the input or output `name`, in the user's words, numbered.
    void failure(std::string_view name, std::string_view what, int number);
    // A file request that failed.
    void failure(std::string_view name, const FileFailure& failure);
    // Something the user should know that is no failure.
    void note(std::string_view name, std::string_view what);

    // The line a terminating signal writes for `name`: interrupted, and what it left.
    std::string interruptionLine(std::string_view name, std::string_view left) const;

    int status() const noexcept { return status_; }
    bool failed() const noexcept { return status_ != 0; }

private:
    std::FILE* err_;
    Progress& progress_;
    int status_ = 0;
};

// The name a message gives standard input.
inline constexpr std::string_view standardInputName = "(standard input)";
inline constexpr std::string_view standardOutputName = "(standard output)";

// A name as messages show it: quoted as GNU tools quote, but for the standard streams' own
// names above, which no file can have.
std::string shownName(std::string_view name);

} // namespace qts
