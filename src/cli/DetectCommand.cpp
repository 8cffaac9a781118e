#include "cli/DetectCommand.h"

#include "cli/DetectionText.h"
#include "cli/QuotedName.h"
#include "cli/Progress.h"
#include "cli/Report.h"
#include "codepages/Detection.h"
#include "files/InputFile.h"

#include <unistd.h>

#include <vector>

namespace qts {

int runDetection(const Options& options, std::FILE* out, std::FILE* err) {
    Progress silent(-1);
    Report report(err, silent);
    std::vector<std::uint8_t> sample(detectionSampleLimit);
    // Into a pipe or a file a name goes byte for byte, for the script that reads it back; a
    // terminal gets it quoted, so that no name can steer it.
    const bool terminal = ::isatty(::fileno(out)) == 1;
    const std::vector<std::string> stdinOnly{"-"};
    for (const std::string& input : options.inputs.empty() ? stdinOnly : options.inputs) {
        try {
            InputFile file = input == "-" ? InputFile::standardInput() : InputFile::open(input);
            const std::size_t n = file.readFull(sample);
            const Detection detection = detectEncoding(std::span(sample).first(n));
            const std::string name = terminal ? quotedName(input) : input;
            const std::string page = options.verbose ? detectionText(detection)
                                                     : std::string(detectedName(detection.encoding));
            std::fprintf(out, "%s: %s\n", name.c_str(), page.c_str());
        } catch (const FileFailure& failure) {
            std::fflush(out);
            report.failure(input == "-" ? standardInputName : std::string_view(input), failure);
        }
    }
    if (std::fflush(out) != 0 || std::ferror(out))
        report.failure(standardOutputName, fileFailure(errno, FileOperation::Write));
    return report.status();
}

} // namespace qts
