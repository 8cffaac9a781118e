#include "conversion/ConversionRun.h"

#include "codepages/ModeTranslation.h"
#include "codepages/Cp866Text.h"
#include "conversion/ProgressBar.h"
#include "errors/ErrorMessages.h"
#include "errors/RunTimeError.h"
#include "files/ErrnoMap.h"

#include <algorithm>
#include <span>
#include <stdexcept>
#include <string>

namespace qts {

namespace {

constexpr std::string_view greenCell = "\xDD";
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
    : console_(console), events_(events), channels_(channels), end_(end), state_(state) {}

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
    // As much of the bar as the screen has room for.
    const int barCells = std::min(ProgressBar::cells, console_.width());
    console_.printText(console_.outputRedirected()
                           ? std::string(ProgressBar::cells, static_cast<char>(ProgressBar::cellGlyph))
                           : std::string(static_cast<std::size_t>(barCells),
                                         static_cast<char>(ProgressBar::cellGlyph)));
    events_.checkEvents();
    console_.setForeground(PcColour::LightGreen);
    for (;;) {
        events_.checkEvents();
        if (state_.position == state_.sourceSize) break;
        // The block starts now, with the mode of this moment: the workers have read it and
        // translated it with the mode they knew, and do it again if that was another.
        confirmBlock();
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

void ConversionRun::confirmBlock() {
    if (!started_) startPath();
    if (!path_.confirmNext(static_cast<std::uint32_t>(state_.mode)))
        throw std::logic_error("the conversion's data path ended before its blocks");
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
    path_.start({source.fd.get(), source.kind == ChannelKind::DiskFile},
                {target.writeFd(), target.kind == ChannelKind::DiskFile, state_.sourceSize},
                translation_,
                state_.position, state_.sourceSize - state_.position,
                static_cast<std::uint32_t>(state_.mode));
    started_ = true;
}

void ConversionRun::showNextBlock(std::source_location where) {
    const std::optional<BlockOutcome> outcome = path_.awaitNext();
    if (!outcome) throw std::logic_error("the conversion's data path lost a block");
    if (outcome->written > 0) {
        const std::int64_t first = state_.position + 1;
        state_.position += static_cast<std::int64_t>(outcome->written);
        FileChannel& target = channels_.openRecord(targetChannel);
        if (target.kind == ChannelKind::CharacterDevice)
            target.bytesWritten += static_cast<std::int64_t>(outcome->written);
        showProgress(first, state_.position);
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

// What painting the bar byte by byte would leave: on the screen, each column that some
// byte of the block paints turns green, the cursor behind the last one; with standard
// output redirected, one bar byte per converted byte, and the screen's cursor moved to the
// last column, where the moves that stay on the screen would leave it. A screen narrower
// than the bar shows the columns it has.
void ConversionRun::showProgress(std::int64_t first, std::int64_t last) {
    const std::int64_t size = state_.sourceSize;
    const int width = console_.width();
    if (console_.outputRedirected()) {
        console_.moveToColumn(std::min(ProgressBar::column(last, size), width));
        console_.printEach(ProgressBar::cellGlyph, last - first + 1);
        return;
    }
    const int lastColumn = std::min(ProgressBar::column(last, size), width);
    for (int c = ProgressBar::column(first, size); c <= lastColumn; ++c) {
        if (ProgressBar::column(std::max(first, ProgressBar::firstPositionOf(c, size)), size) != c)
            continue; // no byte of this block paints column c (small sources skip columns)
        console_.moveToColumn(c);
        console_.printText(greenCell);
    }
}

} // namespace qts
