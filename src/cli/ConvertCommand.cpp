#include "cli/ConvertCommand.h"

#include "cli/AsciiIntoUtf16.h"
#include "cli/DetectionText.h"
#include "cli/ExitStatus.h"
#include "cli/InputConversion.h"
#include "cli/InputDetection.h"
#include "cli/QuotedName.h"
#include "cli/RepairConversion.h"
#include "cli/RepairText.h"
#include "cli/RepairableInput.h"
#include "cli/Report.h"
#include "codepages/CodePageCharacters.h"
#include "codepages/CodePageNames.h"
#include "codepages/Detection.h"
#include "codepages/RepairDecision.h"
#include "codepages/Transcoder.h"
#include "codepages/Utf16.h"
#include "errors/ErrorMessages.h"
#include "files/BackgroundClose.h"
#include "files/DeviceOutput.h"
#include "files/FileIdentity.h"
#include "files/FileSizeSignalIgnored.h"
#include "files/InputFile.h"
#include "files/OutputDescriptor.h"
#include "files/PendingRemoval.h"
#include "files/ReplacementFile.h"
#include "files/SpoolFile.h"
#include "posix/SignalsHeld.h"

#include <fmt/format.h>

#include <sys/stat.h>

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
    if (replacement.writtenInPart()) return "written over only in part";
    return replacement.replacesAFile() ? "left as it was" : "not created";
}

// A failure to write the result, which went to the temporary folder when the target is to
// be written over in place: the message names that folder.
FileFailure ofResult(FileFailure failure, const ReplacementFile& replacement) {
    if (failure.operation != FileOperation::Read && failure.temporaryIn.empty())
        failure.temporaryIn = replacement.copiedFrom();
    return failure;
}

std::string displayName(const std::string& input) {
    return input == "-" ? std::string(standardInputName) : input;
}

// What is wrong where UTF-16 is not valid: a surrogate without its other half, or a stream
// that ends in the middle of a unit.
std::string invalidUtf16Text(char32_t value) {
    const auto v = static_cast<unsigned>(value);
    if (isHighSurrogate(value))
        return fmt::format("not valid UTF-16 (unit {:04X}h, a high surrogate with no low one after it)", v);
    if (isLowSurrogate(value))
        return fmt::format("not valid UTF-16 (unit {:04X}h, a low surrogate with no high one before it)", v);
    return fmt::format("not valid UTF-16 (the input ends in the middle of a unit, byte {:02X}h)", v);
}

std::string faultText(const InputFault& fault, CodePage from, CodePage to) {
    const std::string where = fmt::format("line {}, column {}, byte offset {}: ", fault.line,
                                          fault.column, fault.offset);
    const auto character = static_cast<unsigned>(fault.character);
    if (fault.kind == TranscodeFaultKind::InvalidUtf8)
        return where + fmt::format("not valid UTF-8 (byte {:02X}h)", character);
    if (fault.kind == TranscodeFaultKind::InvalidUtf16) return where + invalidUtf16Text(fault.character);
    if (fault.kind == TranscodeFaultKind::UndefinedByte)
        return where + fmt::format("byte {:02X}h has no character in {}", character,
                                   codePageName(from));
    return where + fmt::format("U+{:04X} has no character in {}", character, codePageName(to));
}

// A fault found after the ASCII that detection handed on, placed in the whole input.
InputFault afterPassed(InputFault fault, const PassedAscii& passed) {
    fault.offset += passed.bytes;
    if (fault.line == 1) fault.column += passed.columns;
    fault.line += passed.lineFeeds;
    return fault;
}

// Where the repair of an input stopped, in the user's words.
std::string repairFaultText(const RepairFault& fault, const RepairChain& chain, CodePage to) {
    const std::string where = fmt::format("line {}, column {}, byte offset {}: ", fault.line, fault.column,
                                          fault.offset);
    switch (fault.stop.kind) {
    case RepairStopKind::NotUndone:
        return where + "cannot be undone as " + chainText(chain) + ", as the text before it was";
    case RepairStopKind::Lost:
        return where + "a character that " + chainText(chain) + " lost cannot be restored (--strict)";
    case RepairStopKind::Transcode: break;
    }
    return faultText(InputFault{fault.stop.transcodeKind, fault.offset, fault.line, fault.column,
                                fault.stop.character},
                     chain.source, to);
}

// A repair's stop found after the ASCII that detection handed on, placed in the whole input.
RepairFault afterPassed(RepairFault fault, const PassedAscii& passed) {
    fault.offset += passed.bytes;
    if (fault.line == 1) fault.column += passed.columns;
    fault.line += passed.lineFeeds;
    return fault;
}

int faultStatus(const InputFault& fault) {
    const bool invalid = fault.kind == TranscodeFaultKind::InvalidUtf8 || fault.kind == TranscodeFaultKind::InvalidUtf16;
    return invalid ? status::invalidUtf8 : status::unmappableCharacter;
}

// How one input is to be converted: with a transcoder, unchanged, or not at all.
struct Plan {
    const Transcoder* transcoder = nullptr; // none: copied as it is
    bool unchanged = false; // already in the target page (or ASCII): -i leaves it
    // Detected in the target page: said so once the conversion has found it whole.
    std::optional<CodePage> alreadyIn = std::nullopt;
    bool refused = false;
    // What detection read off an input that cannot be read again: the ASCII already
    // written, and the bytes to convert first.
    PassedAscii passed;
    std::span<const std::uint8_t> window;
    // --repair: the chain found, undone before the text converts from its source page.
    const RepairKernel* repair = nullptr;
    // The damaged UTF-8 opened with its byte order mark, which the repair passed over: it
    // stays where the target is UTF-8, as a conversion of UTF-8 keeps it there (a single-byte
    // page has none, UTF-16 writes its own).
    bool repairMark = false;
};

// What became of one input converted into a sink.
struct Converted {
    Plan plan;
    std::optional<InputOutcome> outcome; // none: refused, or stopped at a fault (reported)
    std::optional<FileFailure> outputFailure; // the sink's, for the caller to report
};

// The input named `input`, "-" for standard input, open for reading.
InputFile openInput(const std::string& input) {
    return input == "-" ? InputFile::standardInput() : InputFile::open(input);
}

class CommandLineRun {
public:
    CommandLineRun(const Options& options, int outFd, std::FILE* err)
        : options_(options), stdout_(outFd), stdoutFile_(regularFileIdentity(outFd)),
          progress_(::fileno(err)), report_(err, progress_),
          partsStay_(options.destination == Destination::StandardOutput && !options.strict) {
        if (options.from) transcoderFor(*options.from);
    }

    int run();

private:
    const Transcoder& transcoderFor(CodePage from) {
        auto& slot = transcoders_[static_cast<std::size_t>(from)];
        if (!slot) {
            slot = std::make_unique<Transcoder>(TranscodeRule{
                .from = from,
                .to = options_.to,
                .unmappable = options_.strict ? Unmappable::Strict
                              : options_.omit ? Unmappable::Omit
                                              : Unmappable::LookAlike,
                .lettersOnly = options_.lettersOnly && isSingleByte(from) && isSingleByte(options_.to),
                .undefinedFaults = !options_.from,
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
    // Decides from the options, or with -f auto from what detection reads of the input; the
    // ASCII it reads off an input that cannot be read again goes to `sink` at once.
    Plan plan(const std::string& name, InputFile& input, ByteSink& sink);
    // Converts one input into `sink`; nothing when it failed (and was reported).
    std::optional<InputOutcome> convertInto(const std::string& name, InputFile& input,
                                            const Plan& plan, ByteSink& sink);
    std::optional<InputOutcome> repairInto(const std::string& name, InputFile& input, const Plan& plan,
                                           ByteSink& sink);
    // The input converted by its plan again, after a check; whether it stopped.
    struct Again {
        std::uint64_t bytesRead;
        bool stopped;
    };
    Again convertAgain(const Plan& plan, InputFile& input, ByteSink& sink);
    // Before the repaired text: the byte order mark the repair passed over, where it stays.
    void writeRepairMark(const Plan& plan, ByteSink& sink) const;
    // Counts of what the conversion wrote otherwise than as it stood.
    void noteCounts(const std::string& name, std::uint64_t lookAlikes);
    // Plans the input, then converts it into `sink` unless refused. A failure to read the
    // input throws; a failure of the sink is handed back.
    Converted convertInput(const std::string& name, InputFile& input, ByteSink& sink);
    // Reports an input that is shorter now than when it was opened; true then.
    bool cutShortWhileRead(const std::string& name, const InputFile& input);
    void toStandardOutput(const std::string& name);
    // --strict into an output written as it comes (standard output, an -o device): the
    // input reaches it only whole. False after a failure of the output itself (reported as
    // `outputName`'s); `outputText` names the output in a sentence.
    bool checkedInto(const std::string& input, const OutputDescriptor& output, const std::string& outputName,
                     const std::string& outputText);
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
    // Made as the inputs need them: a transcoder's tables are tens of KiB, one per page.
    std::array<std::unique_ptr<Transcoder>, codePageCount> transcoders_;
    InputDetection detection_;
    RepairDecision repairs_;
    RepairConversion repairing_;
    bool outputFailed_ = false;
    // Whether what an input that fails has written stays where it went: on standard output
    // and in an -o device, without --strict; a new file of -o or -i, or a spool file, is
    // dropped with it.
    bool partsStay_;
    BackgroundClose closer_;
};

bool CommandLineRun::refusedAsOutput(const std::string& name, const InputFile& input) {
    if (!stdoutFile_ || regularFileIdentity(input.fd()) != stdoutFile_) return false;
    report_.failure(name, "input file is output file", status::inputIsOutput);
    return true;
}

void CommandLineRun::inPlaceOnce() {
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

Plan CommandLineRun::plan(const std::string& name, InputFile& input, ByteSink& sink) {
    if (options_.inputs.size() > 1) progress_.nameInput(shownName(name));
    if (options_.from) {
        return {.transcoder = &transcoderFor(*options_.from), .passed = {}, .window = {}};
    }
    const DetectedInput detected = detection_.detect(input, sink);
    const Detection& detection = detected.detection;
    if (options_.verbose) report_.note(name, "detected " + detectionText(detection));
    if (options_.repair && mayBeRepaired(detection)) {
        const auto kept = detection_.evidence().kept();
        const std::size_t mark = std::min(kept.size(), utf8MarkBefore(detection, detection_.evidence().head()));
        if (const auto verdict = repairs_.decide(kept.subspan(mark))) {
            const RepairChain& chain = verdict->kernel->chain();
            report_.note(name, "undid " + repairText(*verdict, options_.verbose));
            Plan repair{.transcoder = &transcoderFor(chain.source),
                        .passed = detected.passed,
                        .window = detected.window,
                        .repair = verdict->kernel,
                        .repairMark = mark > 0};
            // The repair starts after the mark; places count it, as bytes of no column.
            if (mark > 0 && input.startOffset() >= 0) input.startFurther(mark);
            else repair.window = repair.window.subspan(std::min(mark, repair.window.size()));
            repair.passed.bytes += mark;
            return repair;
        }
    }
    // The input has been read to its end, and none of it is beyond ASCII: the same bytes in
    // the target, but for UTF-16, which is converted into as from UTF-8.
    if (detection.ascii && !isUtf16(options_.to))
        return {.unchanged = true, .passed = detected.passed, .window = detected.window};
    if (detection.ascii)
        return {.transcoder = &transcoderFor(CodePage::Utf8), .passed = detected.passed, .window = detected.window};
    std::optional<CodePage> page = detection.page;
    // Clean text detection could not place between two pages: the repair converts it from
    // the one that reads letters where the other reads signs.
    if (!page && options_.repair && detection.runnerUp && detection.rival)
        page = repairs_.pageOfLetters(detection_.evidence().kept(), *detection.runnerUp, *detection.rival);
    if (!page) {
        const std::string written =
            detected.passed.bytes == 0 || !partsStay_
                ? std::string("nothing written")
                : "only its ASCII before byte offset " + std::to_string(detected.passed.bytes) +
                      " written";
        // Two pages that read it as two different plausible texts are both named.
        const std::string candidates =
            detection.runnerUp && detection.rival
                ? ": " + std::string(codePageName(*detection.runnerUp)) + " or " +
                      std::string(codePageName(*detection.rival))
                : std::string();
        report_.failure(name,
                        "cannot tell which code page it is in" + candidates + " (give it with -f); " + written,
                        status::unknownCodePage);
        return {.refused = true, .passed = {}, .window = {}};
    }
    // Converted all the same, from the page to itself: the page was only inferred, and the
    // conversion checks that every byte has a character there (that UTF-8 and UTF-16 are
    // valid). -i leaves the file as it is once checked: a new file of the same bytes would
    // only part its hard links and drop its attributes.
    // UTF-16 that starts with its byte order mark is read by the mark, which is then no
    // character of the text; into the same page it stays, as everything else does.
    const CodePage reading = detected.byteOrderMark && *page != options_.to ? CodePage::Utf16 : *page;
    return {.transcoder = &transcoderFor(reading),
            .unchanged = *page == options_.to,
            .alreadyIn = *page == options_.to ? page : std::nullopt,
            .passed = detected.passed,
            .window = detected.window};
}

std::optional<InputOutcome> CommandLineRun::convertInto(const std::string& name, InputFile& input,
                                                       const Plan& plan, ByteSink& sink) {
    if (plan.repair) return repairInto(name, input, plan, sink);
    const InputOutcome outcome = conversion_.run(plan.transcoder, input, plan.window, sink, progress_);
    if (cutShortWhileRead(name, input)) return std::nullopt;
    if (outcome.fault) {
        const std::string where = faultText(afterPassed(*outcome.fault, plan.passed),
                                            plan.transcoder->rule().from, options_.to);
        report_.failure(name, where, faultStatus(*outcome.fault));
        return std::nullopt;
    }
    if (plan.alreadyIn)
        report_.note(name, "already in " + std::string(codePageName(*plan.alreadyIn)) + ", left unchanged");
    noteCounts(name, outcome.lookAlikes);
    return outcome;
}

std::optional<InputOutcome> CommandLineRun::repairInto(const std::string& name, InputFile& input, const Plan& plan,
                                                       ByteSink& sink) {
    const RepairChain& chain = plan.repair->chain();
    writeRepairMark(plan, sink);
    const RepairOutcome outcome =
        repairing_.run(*plan.repair, *plan.transcoder, options_.strict, input, plan.window, sink, progress_);
    if (cutShortWhileRead(name, input)) return std::nullopt;
    if (outcome.fault) {
        const int number = outcome.fault->stop.kind != RepairStopKind::Transcode ? status::notRepaired
                           : outcome.fault->stop.transcodeKind == TranscodeFaultKind::InvalidUtf8
                               ? status::invalidUtf8
                               : status::unmappableCharacter;
        report_.failure(name, repairFaultText(afterPassed(*outcome.fault, plan.passed), chain, options_.to),
                        number);
        return std::nullopt;
    }
    if (outcome.lost > 0)
        report_.note(name, std::to_string(outcome.lost) +
                               (outcome.lost == 1 ? " character" : " characters") + " that " + chainText(chain) +
                               " lost could not be restored, written as \"?\" (--strict refuses them)");
    noteCounts(name, outcome.lookAlikes);
    return InputOutcome{outcome.bytesRead, outcome.lookAlikes, std::nullopt};
}

bool CommandLineRun::cutShortWhileRead(const std::string& name, const InputFile& input) {
    // Its end came early: what was read is only part of the file, and a character the cut
    // went through is no fault of the text.
    const std::optional<std::uint64_t> now = input.shrunkTo();
    if (!now) return false;
    report_.failure(name,
                    "changed while it was read (" + std::to_string(input.size().value_or(0)) +
                        " bytes when it was opened, " + std::to_string(*now) + " now)",
                    err::InputPastEndOfFile);
    return true;
}

void CommandLineRun::writeRepairMark(const Plan& plan, ByteSink& sink) const {
    if (plan.repairMark && options_.to == CodePage::Utf8) sink.write(utf8Mark);
}

CommandLineRun::Again CommandLineRun::convertAgain(const Plan& plan, InputFile& input, ByteSink& sink) {
    if (plan.repair) {
        writeRepairMark(plan, sink);
        const RepairOutcome outcome =
            repairing_.run(*plan.repair, *plan.transcoder, options_.strict, input, {}, sink, progress_);
        return {outcome.bytesRead, outcome.fault.has_value()};
    }
    const InputOutcome outcome = conversion_.run(plan.transcoder, input, {}, sink, progress_);
    return {outcome.bytesRead, outcome.fault.has_value()};
}

void CommandLineRun::noteCounts(const std::string& name, std::uint64_t lookAlikes) {
    if (lookAlikes > 0 && !options_.silent) {
        const bool one = lookAlikes == 1;
        const std::string count = std::to_string(lookAlikes);
        if (options_.omit)
            report_.note(name, count + (one ? " character" : " characters") + " left out (-c)");
        else
            report_.note(name, count +
                                   (one ? " character written as a look-alike"
                                        : " characters written as look-alikes") +
                                   " (--strict refuses them)");
    }
}

Converted CommandLineRun::convertInput(const std::string& name, InputFile& input,
                                      ByteSink& sink) {
    Converted converted;
    try {
        // What detection hands on is ASCII, which UTF-16 writes as units of its own.
        AsciiIntoUtf16Sink passed(sink, options_.to);
        ByteSink& handedOn = isUtf16(options_.to) ? static_cast<ByteSink&>(passed) : sink;
        converted.plan = plan(name, input, handedOn);
        if (!converted.plan.refused) {
            AfterWrittenMarkSink afterMark(sink);
            ByteSink& rest = passed.markWritten() ? static_cast<ByteSink&>(afterMark) : sink;
            converted.outcome = convertInto(name, input, converted.plan, rest);
        }
    } catch (const FileFailure& failure) {
        if (failure.operation == FileOperation::Read) throw;
        converted.outcome.reset();
        converted.outputFailure = failure;
    }
    return converted;
}

bool CommandLineRun::intoSink(const std::string& input, ByteSink& sink) {
    const std::string name = displayName(input);
    try {
        InputFile file = openInput(input);
        if (refusedAsOutput(name, file)) return true;
        // A write failure is the output's; reading goes on only after the input's.
        if (const Converted converted = convertInput(name, file, sink); converted.outputFailure) {
            report_.failure(standardOutputName, *converted.outputFailure);
            return false;
        }
    } catch (const FileFailure& failure) {
        report_.failure(name, failure);
    }
    return true;
}

void CommandLineRun::toStandardOutput(const std::string& input) {
    if (!options_.strict) {
        DescriptorSink sink(stdout_);
        outputFailed_ = !intoSink(input, sink);
        return;
    }
    outputFailed_ = !checkedInto(input, stdout_, std::string(standardOutputName), "standard output");
}

bool CommandLineRun::checkedInto(const std::string& input, const OutputDescriptor& output,
                                 const std::string& outputName, const std::string& outputText) {
    // Nothing of an input that does not convert may reach an output that is written as it
    // comes, which cannot be taken back: a file that can be read twice is checked first,
    // anything else goes through a spool file.
    const std::string name = displayName(input);
    try {
        InputFile file = openInput(input);
        if (output.fd() == stdout_.fd() && refusedAsOutput(name, file)) return true;
        if (file.regular()) {
            DiscardSink check;
            const Converted checked = convertInput(name, file, check);
            if (checked.outputFailure) throw *checked.outputFailure;
            if (!checked.outcome) return true;
            file.rewind();
            DescriptorSink sink(output);
            const Again converted = convertAgain(checked.plan, file, sink);
            // What the check passed is all that may be written; a file that changed since
            // has already put part of another text on the output.
            if (converted.stopped || converted.bytesRead != checked.outcome->bytesRead)
                report_.failure(name,
                                "changed while it was read (" +
                                    std::to_string(checked.outcome->bytesRead) +
                                    " bytes checked, " + std::to_string(converted.bytesRead) +
                                    " converted); " + outputText + " holds part of a result",
                                err::InputPastEndOfFile);
            return true;
        }
        UniqueFd spoolFd = spoolFileFor(name);
        if (!spoolFd.valid()) return true;
        const OutputDescriptor spoolOutput(spoolFd.get());
        DescriptorSink spool(spoolOutput);
        {
            const FileSizeSignalIgnored ownFile;
            const Converted spooled = convertInput(name, file, spool);
            if (spooled.outputFailure) {
                // Writing the spool file is no failure of the output, which has nothing yet.
                FileFailure failure = *spooled.outputFailure;
                failure.temporaryIn = spoolFolder();
                report_.failure(name, failure);
                return true;
            }
            if (!spooled.outcome) return true;
        }
        InputFile spooled = InputFile::fromDescriptor(std::move(spoolFd));
        try {
            spooled.rewind();
            DescriptorSink sink(output);
            conversion_.run(nullptr, spooled, {}, sink, progress_);
        } catch (FileFailure& failure) {
            if (failure.operation != FileOperation::Read) throw;
            failure.temporaryIn = spoolFolder();
            report_.failure(name, failure);
        }
    } catch (const FileFailure& failure) {
        const bool written = failure.operation == FileOperation::Write;
        report_.failure(written ? outputName : name, failure);
        return !written;
    }
    return true;
}

UniqueFd CommandLineRun::spoolFileFor(const std::string& name) {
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

void CommandLineRun::inPlace(const std::string& name) {
    std::optional<InputFile> opened;
    std::optional<ReplacementFile> replacement;
    try {
        opened = InputFile::openRegular(name);
        if (!opened) {
            report_.failure(name, "not a regular file; only those convert in place",
                            err::BadFileMode);
            return;
        }
        InputFile& file = *opened;
        const InterruptionNote interrupted(report_.interruptionLine(name, "left as it was"));
        DiscardSink unread; // a regular file is read where it lies: nothing is handed on
        const Plan plan = this->plan(name, file, unread);
        if (plan.refused) return;
        if (plan.unchanged) {
            // Left as it is, but only once every byte is found to have its character there,
            // as a conversion into any other output finds it.
            if (plan.transcoder && !convertInto(name, file, plan, unread)) report_.note(name, "left as it was");
            return;
        }
        replacement.emplace(name);
        const OutputDescriptor output(replacement->fd());
        DescriptorSink sink(output);
        try {
            if (!convertInto(name, file, plan, sink)) {
                report_.note(name, "left as it was");
                return;
            }
        } catch (const FileFailure& failure) {
            throw ofResult(failure, *replacement);
        }
        replacement->commit();
        // The original is gone but for this descriptor: its blocks are released at the
        // close, which may wait for the disk while the next file converts.
        if (options_.inputs.size() > 1) closer_.close(file.release());
    } catch (const FileFailure& failure) {
        report_.failure(name, failure);
        // Every failure once the file is open leaves it as it was, but a copy over it.
        if (opened) report_.note(name, replacement ? leftOf(*replacement) : "left as it was");
    }
}

void CommandLineRun::toOutputFile() {
    const std::string& name = options_.output;
    // The note outlives the new file, so that a signal that removes it also tells of it.
    std::optional<InterruptionNote> interrupted;
    std::optional<ReplacementFile> replacement;
    UniqueFd device;
    try {
        if (auto opened = openDeviceOutput(name)) {
            device = std::move(*opened);
        } else {
            const SignalsHeld held(terminationSignals());
            replacement.emplace(name);
            interrupted.emplace(report_.interruptionLine(name, leftOf(*replacement)));
        }
    } catch (const FileFailure& failure) {
        report_.failure(name, failure);
        struct stat status {};
        if (failure.operation != FileOperation::Open)
            report_.note(name, ::stat(name.c_str(), &status) == 0 ? "left as it was" : "not created");
        return;
    }
    const OutputDescriptor output(replacement ? replacement->fd() : device.get());
    DescriptorSink sink(output);
    partsStay_ = !replacement && !options_.strict;
    const std::vector<std::string> stdinOnly{"-"};
    const auto& inputs = options_.inputs.empty() ? stdinOnly : options_.inputs;
    for (const std::string& input : inputs) {
        if (!replacement && options_.strict) {
            if (!checkedInto(input, output, name, quotedName(name))) break;
            continue;
        }
        const std::string inputName = displayName(input);
        try {
            InputFile file = openInput(input);
            const Converted converted = convertInput(inputName, file, sink);
            if (const auto& failure = converted.outputFailure) {
                report_.failure(name, replacement ? ofResult(*failure, *replacement) : *failure);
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
        report_.note(name, leftOf(*replacement));
    }
}

int CommandLineRun::run() {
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

int convertInputs(const Options& options, int outFd, std::FILE* err) {
    CommandLineRun run(options, outFd, err);
    return run.run();
}

} // namespace qts
