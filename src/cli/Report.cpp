/*
 * Builds the lines a run writes about its inputs and outputs. Both failure overloads end in note,
 * which erases the progress line, prints and flushes; the file overload first words the operation,
 * the directory of a temporary file and the errno text. interruptionLine only returns its text and
 * writes nothing.
 */
#include "cli/Report.h"

#include "cli/QuotedName.h"

#include <cstring>
#include <string>

namespace qts {

namespace {

std::string_view attempted(FileOperation operation) {
    switch (operation) {
    case FileOperation::Open: return "cannot open";
    case FileOperation::Create: return "cannot create";
    case FileOperation::Rename: return "cannot put the new file in place";
    case FileOperation::Read: return "cannot read";
    case FileOperation::Write:
    case FileOperation::Close:
    case FileOperation::Truncate: return "cannot write";
    case FileOperation::Length: return "cannot find the length";
    }
    // Reached only by a value that no case lists.
    return "failed";
}

} // namespace

std::string shownName(std::string_view name) {
    if (name == standardInputName || name == standardOutputName) return std::string(name);
    return quotedName(name);
}

void Report::failure(std::string_view name, std::string_view what, int number) {
    // A later failure is still printed but leaves the first number in place.
    if (status_ == 0) status_ = number;
    note(name, what);
}

void Report::failure(std::string_view name, const FileFailure& failure) {
    std::string what(attempted(failure.operation));
    if (!failure.temporaryIn.empty()) what += " a temporary file in " + quotedName(failure.temporaryIn);
    what += ": ";
    what += std::strerror(failure.errnoValue);
    this->failure(name, what, failure.number);
}

std::string Report::interruptionLine(std::string_view name, std::string_view left) const {
    std::string line(progress_.erasure());
    // The erasure leads the returned text, because this line does not pass through note.
    line += "qts-decoder: " + shownName(name) + ": interrupted; ";
    line += left;
    line += '\n';
    return line;
}

void Report::note(std::string_view name, std::string_view what) {
    progress_.erase();
    const std::string shown = shownName(name);
    // The precision bounds the read, as a string_view need not end in NUL.
    std::fprintf(err_, "qts-decoder: %s: %.*s\n", shown.c_str(), static_cast<int>(what.size()),
                 what.data());
    std::fflush(err_);
}

} // namespace qts
