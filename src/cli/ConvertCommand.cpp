#include "cli/ConvertCommand.h"

#include "cli/DetectionText.h"
#include "cli/ExitStatus.h"
#include "cli/InputConversion.h"
#include "cli/QuotedName.h"
#include "cli/Report.h"
#include "codepages/CodePageNames.h"
#include "codepages/Detection.h"
#include "codepages/Transcoder.h"
#include "errors/ErrorMessages.h"
#include "files/BackgroundClose.h"
#include "files/DeviceOutput.h"
#include "files/FileIdentity.h"
#include "files/InputFile.h"
#include "files/OutputDescriptor.h"
#include "files/PendingRemoval.h"
#include "files/ReplacementFile.h"
#include "files/SpoolFile.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qts {

namespace {

// What a run that does not complete leaves of the target of -o.
std::string_view leftOf(const ReplacementFile& replacement) {
    return replacement.replacesAFile() ? "left as it was" : "not created";
}

std::string displayName(const std::string& input) {
    return input == "-" ? std::string(standardInputName) : input;
}

std::string faultText(const InputFault& fault, CodePage from, CodePage to) {
    char where[96];
    std::snprintf(where, sizeof where, "line %llu, column %llu, byte offset %llu: ",
                  static_cast<unsigned long long>(fault.line),
                  static_cast<unsigned long long>(fault.column),
                  static_cast<unsigned long long>(fault.offset));
    char what[96];
    if (fault.kind == TranscodeFaultKind::InvalidUtf8)
        std::snprintf(what, sizeof what, "not valid UTF-8 (byte %02Xh)",
                      static_cast<unsigned>(fault.character));
    else if (fault.kind == TranscodeFaultKind::UndefinedByte)
        std::snprintf(what, sizeof what, "byte %02Xh has no character in %.*s",
                      static_cast<unsigned>(fault.character),
                      static_cast<int>(codePageName(from).size()), codePageName(from).data());
    else
        std::snprintf(what, sizeof what, "U+%04X has no character in %.*s",
                      static_cast<unsigned>(fault.character),
                      static_cast<int>(codePageName(to).size()), codePageName(to).data());
    return std::string(where) + what;
}

int faultStatus(const InputFault& fault) {
    return fault.kind == TranscodeFaultKind::InvalidUtf8 ? status::invalidUtf8
                                                           : status::unmappableCharacter;
}

// How one input is to be converted: with a transcoder, unchanged, or not at all.
struct Plan {
    const Transcoder* transcoder = nullptr;
    bool unchanged = false;
    bool refused = false;
};

class ConversionRun {
public:
    ConversionRun(const Options& options, int outFd, std::FILE* err)
        : options_(options), stdout_(outFd), stdoutFile_(regularFileIdentity(outFd)),
          progress_(::fileno(err)), report_(err, progress_) {
        if (options.from) transcoderFor(*options.from);
    }

    int run();

private:
    const Transcoder& transcoderFor(CodePage from) {
        auto& slot = transcoders_[static_cast<std::size_t>(from)];
        if (!slot) {
            slot.emplace(TranscodeRule{
                .from = from,
                .to = options_.to,
                .unmappable = options_.strict ? Unmappable::Strict
                              : options_.omit ? Unmappable::Omit
                                              : Unmappable::LookAlike,
                .lettersOnly = options_.lettersOnly && from != CodePage::Utf8 &&
                               options_.to != CodePage::Utf8,
            });
        }
        return *slot;
    }

    // An input that standard output writes into would be read as it grows, without end (as
    // `cmd a.txt >> a.txt` would): refused, as cat refuses it. True when refused (reported).
    bool refusedAsOutput(const std::string& name, const InputFile& input);
    // Each file once, however many of the names lead to it: a second conversion in place
    // would convert the converted text again.
    void inPlaceOnce();
    // Decides from the options, or from a sample read off the input with -f auto.
    Plan plan(const std::string& name, InputFile& input, std::span<const std::uint8_t>& sample);
    // Converts one input into `sink`; false when it failed (and was reported).
    bool convertInto(const std::string& name, InputFile& input, const Plan& plan,
                     std::span<const std::uint8_t> sample, ByteSink& sink);
    void toStandardOutput(const std::string& name);
    // A spool file for the input `name`; none when it cannot be created (reported).
    UniqueFd spoolFileFor(const std::string& name);
    void inPlace(const std::string& name);
    void toOutputFile();
    // False after a failure of the output itself, which ends the run.
    bool intoSink(const std::string& name, ByteSink& sink);

    const Options& options_;
    OutputDescriptor stdout_;
    std::optional<FileIdentity> stdoutFile_;
    Progress progress_;
    Report report_;
    InputConversion conversion_;
    std::array<std::optional<Transcoder>, 4> transcoders_;
    std::vector<std::uint8_t> sampleBuffer_;
    bool outputFailed_ = false;
    BackgroundClose closer_;
};

bool ConversionRun::refusedAsOutput(const std::string& name, const InputFile& input) {
    if (!stdoutFile_ || regularFileIdentity(input.fd()) != stdoutFile_) return false;
    report_.failure(name, "input file is output file", status::inputIsOutput);
    return true;
}

void ConversionRun::inPlaceOnce() {
    // The identities the names had before anything converted: a converted file is a new
    // one, which the other names of the old one may or may not lead to.
    std::vector<std::optional<FileIdentity>> before;
    for (const std::string& input : options_.inputs) before.push_back(fileIdentity(input));
    for (std::size_t i = 0; i < options_.inputs.size(); ++i) {
        const std::string& input = options_.inputs[i];
        std::size_t first = 0;
        while (first < i && !(before[i] && before[first] == before[i])) ++first;
        if (first == i) {
            inPlace(input);
            continue;
        }
        const std::string& earlier = options_.inputs[first];
        // The same name, a symbolic link, or a hard link the file was written over through:
        // the text under this name is the one already converted.
        if (fileIdentity(input) == fileIdentity(earlier)) {
            report_.note(input, "the same file as " + quotedName(earlier) +
                                    "; not converted a second time");
            continue;
        }
        // A hard link that the new file of the earlier name has parted from: it still
        // holds the text as it was, converted now for the first time, as a file of its own.
        report_.note(input, "was the same file as " + quotedName(earlier) +
                                " (a hard link); converted as a file of its own");
        inPlace(input);
    }
}

Plan ConversionRun::plan(const std::string& name, InputFile& input,
                         std::span<const std::uint8_t>& sample) {
    if (options_.inputs.size() > 1) progress_.nameInput(shownName(name));
    if (options_.from) {
        return {.transcoder = &transcoderFor(*options_.from)};
    }
    if (sampleBuffer_.empty()) sampleBuffer_.resize(detectionSampleLimit);
    sample = std::span(sampleBuffer_).first(input.readFull(sampleBuffer_));
    const Detection detection = detectEncoding(sample);
    if (options_.verbose) report_.note(name, "detected " + detectionText(detection));
    if (detection.encoding == DetectedEncoding::Ascii) return {.unchanged = true};
    const auto page = codePageOf(detection.encoding);
    if (!page) {
        report_.failure(name,
                        "cannot tell which code page it is in (give it with -f); nothing "
                        "written",
                        status::unknownCodePage);
        return {.refused = true};
    }
    if (*page == options_.to) {
        report_.note(name, std::string("already in ") + std::string(codePageName(*page)) +
                               ", left unchanged");
        if (options_.to != CodePage::Utf8) return {.unchanged = true};
    }
    return {.transcoder = &transcoderFor(*page)};
}

bool ConversionRun::convertInto(const std::string& name, InputFile& input, const Plan& plan,
                                std::span<const std::uint8_t> sample, ByteSink& sink) {
    const InputOutcome outcome = conversion_.run(plan.transcoder, input, sample, sink, progress_);
    if (outcome.fault) {
        const std::string where =
            faultText(*outcome.fault, plan.transcoder->rule().from, options_.to);
        report_.failure(name, where, faultStatus(*outcome.fault));
        return false;
    }
    if (outcome.lookAlikes > 0 && !options_.silent) {
        const bool one = outcome.lookAlikes == 1;
        const std::string count = std::to_string(outcome.lookAlikes);
        if (options_.omit)
            report_.note(name, count + (one ? " character" : " characters") + " left out (-c)");
        else
            report_.note(name, count +
                                   (one ? " character written as a look-alike"
                                        : " characters written as look-alikes") +
                                   " (--strict refuses them)");
    }
    return true;
}

bool ConversionRun::intoSink(const std::string& input, ByteSink& sink) {
    const std::string name = displayName(input);
    try {
        InputFile file = input == "-" ? InputFile::standardInput() : InputFile::open(input);
        if (refusedAsOutput(name, file)) return true;
        std::span<const std::uint8_t> sample;
        const Plan plan = this->plan(name, file, sample);
        if (plan.refused) return true;
        // A write failure is the output's; reading goes on below only for the input's.
        try {
            convertInto(name, file, plan, sample, sink);
        } catch (const FileFailure& failure) {
            if (failure.operation == FileOperation::Read) throw;
            report_.failure(standardOutputName, failure);
            return false;
        }
    } catch (const FileFailure& failure) {
        report_.failure(name, failure);
    }
    return true;
}

void ConversionRun::toStandardOutput(const std::string& input) {
    if (!options_.strict) {
        DescriptorSink sink(stdout_);
        outputFailed_ = !intoSink(input, sink);
        return;
    }
    // Nothing of an input that does not convert may reach standard output, which cannot
    // be taken back: a file that can be read twice is checked first, anything else goes
    // through a spool file.
    const std::string name = displayName(input);
    try {
        InputFile file = input == "-" ? InputFile::standardInput() : InputFile::open(input);
        if (refusedAsOutput(name, file)) return;
        std::span<const std::uint8_t> sample;
        const Plan plan = this->plan(name, file, sample);
        if (plan.refused) return;
        if (file.regular()) {
            DiscardSink check;
            if (!convertInto(name, file, plan, sample, check)) return;
            if (!file.rewind()) throw fileFailure(errno, FileOperation::Read);
            DescriptorSink sink(stdout_);
            conversion_.run(plan.transcoder, file, {}, sink, progress_);
            return;
        }
        UniqueFd spoolFd = spoolFileFor(name);
        if (!spoolFd.valid()) return;
        const OutputDescriptor spoolOutput(spoolFd.get());
        DescriptorSink spool(spoolOutput);
        if (!convertInto(name, file, plan, sample, spool)) return;
        InputFile spooled = InputFile::fromDescriptor(std::move(spoolFd));
        if (!spooled.rewind()) throw fileFailure(errno, FileOperation::Read);
        DescriptorSink sink(stdout_);
        conversion_.run(nullptr, spooled, {}, sink, progress_);
    } catch (const FileFailure& failure) {
        const bool written = failure.operation == FileOperation::Write;
        report_.failure(written ? std::string(standardOutputName) : name, failure);
        outputFailed_ = written;
    }
}

UniqueFd ConversionRun::spoolFileFor(const std::string& name) {
    // The folder is named: the user may not know that TMPDIR (or /tmp) is used at all.
    const std::string folder = spoolFolder();
    try {
        return createSpoolFile(folder);
    } catch (const FileFailure& failure) {
        report_.failure(name,
                        "cannot create a temporary file in " + quotedName(folder) + ": " +
                            std::strerror(failure.errnoValue),
                        failure.number);
        return UniqueFd();
    }
}

void ConversionRun::inPlace(const std::string& name) {
    try {
        std::optional<InputFile> opened = InputFile::openRegular(name);
        if (!opened) {
            report_.failure(name, "not a regular file; only those convert in place",
                            err::BadFileMode);
            return;
        }
        InputFile& file = *opened;
        const InterruptionNote interrupted(report_.interruptionLine(name, "left as it was"));
        std::span<const std::uint8_t> sample;
        const Plan plan = this->plan(name, file, sample);
        if (plan.refused || plan.unchanged) return;
        ReplacementFile replacement(name);
        const OutputDescriptor output(replacement.fd());
        DescriptorSink sink(output);
        if (!convertInto(name, file, plan, sample, sink)) {
            report_.note(name, "left as it was");
            return;
        }
        replacement.commit();
        // The original is gone but for this descriptor: its blocks are released at the
        // close, which may wait for the disk while the next file converts.
        if (options_.inputs.size() > 1) closer_.close(file.release());
    } catch (const FileFailure& failure) {
        report_.failure(name, failure);
    }
}

void ConversionRun::toOutputFile() {
    const std::string& name = options_.output;
    // The note outlives the new file, so that a signal that removes it also tells of it.
    std::optional<InterruptionNote> interrupted;
    std::optional<ReplacementFile> replacement;
    UniqueFd device;
    try {
        if (auto opened = openDeviceOutput(name)) {
            device = std::move(*opened);
        } else {
            const TerminationSignalsHeld held;
            replacement.emplace(name);
            interrupted.emplace(report_.interruptionLine(name, leftOf(*replacement)));
        }
    } catch (const FileFailure& failure) {
        report_.failure(name, failure);
        return;
    }
    const OutputDescriptor output(replacement ? replacement->fd() : device.get());
    DescriptorSink sink(output);
    const std::vector<std::string> stdinOnly{"-"};
    const auto& inputs = options_.inputs.empty() ? stdinOnly : options_.inputs;
    for (const std::string& input : inputs) {
        const std::string inputName = displayName(input);
        try {
            InputFile file = input == "-" ? InputFile::standardInput() : InputFile::open(input);
            std::span<const std::uint8_t> sample;
            const Plan plan = this->plan(inputName, file, sample);
            if (plan.refused) continue;
            try {
                convertInto(inputName, file, plan, sample, sink);
            } catch (const FileFailure& failure) {
                if (failure.operation == FileOperation::Read) throw;
                report_.failure(name, failure);
                break;
            }
        } catch (const FileFailure& failure) {
            report_.failure(inputName, failure);
        }
    }
    if (!replacement) return;
    if (report_.failed()) {
        report_.note(name, leftOf(*replacement));
        return;
    }
    try {
        replacement->commit();
    } catch (const FileFailure& failure) {
        report_.failure(name, failure);
    }
}

int ConversionRun::run() {
    switch (options_.destination) {
    case Destination::StandardOutput: {
        if (options_.inputs.empty()) {
            toStandardOutput("-");
            break;
        }
        for (const std::string& input : options_.inputs) {
            toStandardOutput(input);
            if (outputFailed_) break;
        }
        break;
    }
    case Destination::OutputFile:
        installPendingRemoval();
        toOutputFile();
        break;
    case Destination::InPlace:
        installPendingRemoval();
        inPlaceOnce();
        break;
    }
    progress_.erase();
    return report_.status();
}

} // namespace

int runConversion(const Options& options, int outFd, std::FILE* err) {
    ConversionRun run(options, outFd, err);
    return run.run();
}

} // namespace qts
