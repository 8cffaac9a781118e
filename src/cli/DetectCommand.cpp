#include "cli/DetectCommand.h"

#include "cli/DetectionText.h"
#include "cli/InputDetection.h"
#include "cli/PrintableName.h"
#include "cli/Progress.h"
#include "cli/Report.h"
#include "codepages/Detection.h"
#include "files/InputFile.h"

#include <vector>

namespace qts {

int runDetection(const Options& options, std::FILE* out, std::FILE* err) {
    Progress silent(-1);
    Report report(err, silent);
    InputDetection detection;
    DiscardSink ascii; // what detection reads past of a pipe is not written anywhere
    const std::vector<std::string> stdinOnly{"-"};
    for (const std::string& input : options.inputs.empty() ? stdinOnly : options.inputs) {
        try {
            InputFile file = input == "-" ? InputFile::standardInput() : InputFile::open(input);
            const Detection detected = detection.detect(file, ascii).detection;
            const std::string name = printableName(input);
            const std::string page = options.verbose ? detectionText(detected)
                                                     : std::string(detectedName(detected.encoding));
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
