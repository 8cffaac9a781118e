#include "dialogue/ConversionRun.h"

#include "codepages/ModeTranslation.h"
#include "codepages/Cp866Text.h"
#include "errors/ErrorMessages.h"
#include "errors/RunTimeError.h"
#include "files/ErrnoMap.h"

#include <span>
#include <stdexcept>

namespace qts {

namespace {

constexpr Cp866Text doneText{"Готово!"};

} // namespace

TransformResult ConversionRun::ModeTranslation::transform(std::uint32_t mode,
                                                          std::span<std::uint8_t> input, bool,
                                                          std::span<std::uint8_t>) const {
    translateBlock(static_cast<ConversionMode>(mode), input);
    return {.produced = input.size()};
}

ConversionRun::ConversionRun(Console& console, KeyEvents& events, FileChannels& channels,
                             EndSequence& end, ConversionState& state)
    : console_(console), events_(events), channels_(channels), end_(end), state_(state),
      bar_(console) {}

ConversionRun::~ConversionRun() {
    path_.stop();
    for (int channel : {sourceChannel, targetChannel})
        if (channels_.isOpen(channel)) channels_.openRecord(channel).user = nullptr;
}

void ConversionRun::runConversion() {
    events_.checkEvents();
    console_.printLine("");
    events_.checkEvents();
    console_.setForeground(PcColour::Grey);
    events_.checkEvents();
    bar_.drawEmpty();
    events_.checkEvents();
    console_.setForeground(PcColour::LightGreen);
    for (;;) {
        events_.checkEvents();
        if (state_.position == state_.sourceSize) break;
        // The block starts now, with the mode of this moment: the workers have read it and
        // translated it with the mode they knew, and it is done again if that was another.
        showNextBlock();
    }
    if (channels_.isOpen(targetChannel)) {
        // A complete run leaves the target exactly as long as the source: no stale tail.
        channels_.truncateChannel(targetChannel, state_.sourceSize);
        // In place the file was written beside itself: the whole result takes its place now.
        channels_.commitChannel(targetChannel);
    }
    events_.checkEvents();
    channels_.closeChannels({sourceChannel, targetChannel});
    events_.checkEvents();
    console_.setForeground(PcColour::BrightWhite);
    events_.checkEvents();
    console_.printLine("");
    console_.printLine("");
    events_.checkEvents();
    console_.printLine(doneText);
    events_.checkEvents();
    console_.setForeground(PcColour::Grey);
    events_.checkEvents();
    end_.endProgram();
}

// Once per program, at the first block: the source and target are open until the run's end.
void ConversionRun::startPath() {
    FileChannel& source = channels_.openRecord(sourceChannel);
    FileChannel& target = channels_.openRecord(targetChannel);
    // The byte-by-byte run's first failure: the read of the first byte, else its write.
    if (!source.readable)
        throw RunTimeError(runTimeErrorFor(source.accessRefusedBy, FileOperation::Read, source.kind));
    if (!target.writable)
        throw RunTimeError(runTimeErrorFor(target.accessRefusedBy, FileOperation::Write, target.kind));
    source.user = this;
    target.user = this;
    path_.setBreakNotice(channels_.breakNotice());
    path_.startReadAhead({source.fd.get(), source.kind == ChannelKind::DiskFile},
                         {target.writeFd(), target.kind == ChannelKind::DiskFile, state_.sourceSize},
                         translation_, state_.position, state_.sourceSize - state_.position,
                         static_cast<std::uint32_t>(state_.mode));
    started_ = true;
}

void ConversionRun::showNextBlock(std::source_location where) {
    if (!started_) startPath();
    const std::optional<BlockOutcome> outcome =
        path_.writeNext(static_cast<std::uint32_t>(state_.mode));
    if (!outcome) throw std::logic_error("the conversion's data path ended before its blocks");
    if (outcome->written > 0) {
        const std::int64_t first = state_.position + 1;
        state_.position += static_cast<std::int64_t>(outcome->written);
        FileChannel& target = channels_.openRecord(targetChannel);
        if (target.kind == ChannelKind::CharacterDevice)
            target.bytesWritten += static_cast<std::int64_t>(outcome->written);
        bar_.show(first, state_.position, state_.sourceSize);
    }
    switch (outcome->failure) {
    case BlockOutcome::Failure::None:
    case BlockOutcome::Failure::Transform:
        return;
    case BlockOutcome::Failure::Read:
        throw RunTimeError(runTimeErrorFor(outcome->error, FileOperation::Read,
                                           channels_.channel(sourceChannel).kind),
                           where);
    case BlockOutcome::Failure::SourceEnded:
        // Another program cut the source short: what it still had is converted, no more.
        throw RunTimeError(err::InputPastEndOfFile, where);
    case BlockOutcome::Failure::Write:
        channels_.raiseShortWrite(targetChannel, outcome->error, where);
    case BlockOutcome::Failure::Broken:
        // The break came while a device was slow to take the block: ended as any break is.
        throw TransferBroken{};
    }
}

void ConversionRun::stopUsing() noexcept { path_.stop(); }

} // namespace qts
