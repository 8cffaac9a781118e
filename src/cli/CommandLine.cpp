#include "cli/CommandLine.h"

#include "cli/CodePageList.h"
#include "cli/ConvertCommand.h"
#include "cli/DetectCommand.h"
#include "cli/HelpText.h"
#include "cli/Options.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace qts {
namespace {

// A text that cannot be written (a full disk, a closed pipe) must not end as a success.
// errno is cleared before the text is written: a text longer than the stream's buffer is
// written on the way, and a write that failed then left its cause there.
int finishOutput(std::FILE* out, std::FILE* err) {
    const int earlier = errno;
    errno = 0;
    const bool flushed = std::fflush(out) == 0;
    if (flushed && !std::ferror(out)) return status::converted;
    const int failure = !flushed && errno != 0 ? errno : earlier != 0 ? earlier : EIO;
    std::fprintf(err, "qts-decoder: write error: %s\n", std::strerror(failure));
    return status::writeFailure;
}

void write(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

int reportOutOfMemory(std::FILE* out, std::FILE* err) {
    // Every target not yet finished is still the program's own nameless file, given up as
    // the run unwinds, so what it would have replaced is left as it was.
    std::fflush(out);
    write(err, "qts-decoder: not enough memory; the conversion stopped, and every file it "
               "had not finished is left as it was\n");
    std::fflush(err);
    return status::outOfMemory;
}

// Where memory is so short that the runtime could not set aside, before the program started,
// its reserve for telling that an allocation failed, any failure later would end the program
// unannounced: such a run is told at once, while nothing is done yet. Far less than this
// leaves the program no room to convert anyway.
bool roomToStart() noexcept {
    constexpr std::size_t startReserve = 256 * 1024;
    // malloc, not new: the library's new without exceptions throws and catches inside.
    const std::unique_ptr<void, decltype(&std::free)> probe(std::malloc(startReserve), &std::free);
    if (!probe) return false;
    // Written, so that the compiler cannot take the allocation away.
    *static_cast<volatile unsigned char*>(probe.get()) = 0;
    return true;
}

// `cat ru.txt | qts-decoder > o.txt` with the options forgotten runs the interactive
// program, which takes the text for the names it asks for: that is how it is scripted, so
// it runs, but a user at a terminal is told what is happening.
void warnOfInteractiveReading(int in, std::FILE* err) {
    if (::isatty(::fileno(err)) != 1 || ::isatty(in) == 1) return;
    write(err, "qts-decoder: no options: the interactive program reads the file names from "
               "standard input (qts-decoder --help shows the command line)\n");
    std::fflush(err);
}

int runAction(const Options& options, std::FILE* out, std::FILE* err) {
    switch (options.action) {
    case Action::Help:
        write(out, usageText);
        write(out, "\n");
        write(out, helpText);
        return finishOutput(out, err);
    case Action::Version:
        write(out, "qts-decoder " QTS_VERSION "\n");
        return finishOutput(out, err);
    case Action::List:
        writeCodePageList(out);
        return finishOutput(out, err);
    case Action::Detect: return runDetection(options, out, err);
    case Action::Convert: std::fflush(out); return convertInputs(options, ::fileno(out), err);
    }
    return status::commandLineMisuse;
}

} // namespace

std::optional<int> handleCommandLine(std::span<const std::string_view> args, std::FILE* out,
                                     std::FILE* err) {
    if (args.empty()) return std::nullopt;
    const auto parsed = parseOptions(args);
    if (const auto* refused = std::get_if<UsageError>(&parsed)) {
        std::fprintf(err, "qts-decoder: %s\n", refused->message.c_str());
        write(err, "Try 'qts-decoder --help' for more information.\n");
        std::fflush(err);
        return status::commandLineMisuse;
    }
    const Options& options = std::get<Options>(parsed);
    errno = 0;
    try {
        return runAction(options, out, err);
    } catch (const std::bad_alloc&) {
        return reportOutOfMemory(out, err);
    }
}

std::optional<int> handleCommandLine(int argc, char** argv) {
    if (argc > 1 && !roomToStart()) return reportOutOfMemory(stdout, stderr);
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (args.empty()) warnOfInteractiveReading(STDIN_FILENO, stderr);
    return handleCommandLine(args, stdout, stderr);
}

} // namespace qts
