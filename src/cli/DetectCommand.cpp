#include "cli/DetectCommand.h"

#include "cli/DetectionText.h"
#include "cli/InputDetection.h"
#include "cli/QuotedName.h"
#include "cli/Progress.h"
#include "cli/RepairText.h"
#include "cli/RepairableInput.h"
#include "cli/Report.h"
#include "codepages/CodePageNames.h"
#include "codepages/Detection.h"
#include "codepages/RepairDecision.h"
#include "files/InputFile.h"
#include "files/OutputDescriptor.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace qts {

int runDetection(const Options& options, std::FILE* out, std::FILE* err) {
    Progress silent(-1);
    Report report(err, silent);
    InputDetection detection;
    RepairDecision repairs; // --repair: the chain of wrong readings, named instead of the page
    DiscardSink ascii; // what detection reads past of a pipe is not written anywhere
    // A failed flush drops what it held, and a later one succeeds with nothing to write:
    // the cause is taken from the call that failed, before anything else can change errno.
    int writeError = 0;
    const auto flushOut = [&] {
        errno = 0;
        if (std::fflush(out) != 0 && writeError == 0) writeError = errno != 0 ? errno : EIO;
    };
    // Into a pipe or a file a name goes byte for byte, for the script that reads it back; a
    // terminal gets it quoted, so that no name can steer it.
    const bool terminal = ::isatty(::fileno(out)) == 1;
    const std::vector<std::string> stdinOnly{"-"};
    for (const std::string& input : options.inputs.empty() ? stdinOnly : options.inputs) {
        try {
            InputFile file = input == "-" ? InputFile::standardInput() : InputFile::open(input);
            const Detection detected = detection.detect(file, ascii).detection;
            const std::string name = terminal ? quotedName(input) : input;
            std::string page = options.verbose ? detectionText(detected) : std::string(detectedName(detected));
            if (options.repair && mayBeRepaired(detected)) {
                const auto kept = detection.evidence().kept();
                const std::size_t mark = std::min(kept.size(), utf8MarkBefore(detected, detection.evidence().head()));
                if (const auto verdict = repairs.decide(kept.subspan(mark)))
                    page = repairText(*verdict, options.verbose);
                else if (!detected.page && detected.runnerUp && detected.rival)
                    // As the repair converts it: from the page that reads its letters.
                    if (const auto letters = repairs.pageOfLetters(kept, *detected.runnerUp, *detected.rival))
                        page = codePageName(*letters);
            }
            errno = 0;
            if (std::fprintf(out, "%s: %s\n", name.c_str(), page.c_str()) < 0 && writeError == 0)
                writeError = errno != 0 ? errno : EIO;
        } catch (const FileFailure& failure) {
            flushOut();
            report.failure(input == "-" ? standardInputName : std::string_view(input), failure);
        }
    }
    flushOut();
    // Numbered as a conversion numbers the same failure on the same output: a pipe, a
    // terminal or a closed descriptor is a device, a regular file a disk file.
    if (writeError != 0 || std::ferror(out))
        report.failure(standardOutputName, fileFailure(writeError != 0 ? writeError : EIO, FileOperation::Write,
                                                       OutputDescriptor(::fileno(out)).kind()));
    return report.status();
}

} // namespace qts
