#include "conversion/ConversionRun.h"

#include "codepages/BlockTranslator.h"
#include "codepages/Cp866Text.h"
#include "conversion/ProgressBar.h"

#include <algorithm>
#include <span>
#include <string>

namespace qts {

namespace {

const std::string greyBar(ProgressBar::cells, static_cast<char>(ProgressBar::cellGlyph));
constexpr std::string_view greenCell = "\xDD";
constexpr Cp866Text doneText{"Готово!"};

} // namespace

ConversionRun::ConversionRun(Console& console, KeyEvents& events, FileChannels& channels,
                             EndSequence& end, ConversionState& state)
    : console_(console), events_(events), channels_(channels), end_(end), state_(state),
      source_(channels, sourceChannel, blockSize) {}

void ConversionRun::runConversion() {
    events_.checkEvents();
    console_.printLine("");
    events_.checkEvents();
    console_.setForeground(PcColour::Grey);
    events_.checkEvents();
    console_.printText(greyBar);
    events_.checkEvents();
    console_.setForeground(PcColour::LightGreen);
    for (;;) {
        events_.checkEvents();
        if (state_.position == state_.sourceSize) break;
        convertBlock();
    }
    // A complete run leaves the target exactly as long as the source: no stale tail.
    if (channels_.isOpen(targetChannel)) channels_.truncateChannel(targetChannel, state_.sourceSize);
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

void ConversionRun::convertBlock() {
    const std::int64_t first = state_.position + 1;
    const std::int64_t count = std::min(blockSize, state_.sourceSize - state_.position);
    const std::span<std::uint8_t> block = source_.take(first, count);
    {
        const std::int64_t next = first + count;
        // The next block is read while this one is translated and written, and only then:
        // between blocks (event checks, handlers, the end) no read is going on.
        const ReadAhead::Reading reading(source_, next,
                                         std::min(blockSize, state_.sourceSize - next + 1));
        translateBlock(state_.mode, block);
        channels_.writeAt(targetChannel, first, block);
    }
    state_.position += count;
    showProgress(first, state_.position);
}

// What painting the bar byte by byte would leave: on the screen, each column that some
// byte of the block paints turns green, the cursor behind the last one; with standard
// output redirected, one bar byte per converted byte, and the screen's cursor moved to the
// last column, where the moves that stay on the screen would leave it.
void ConversionRun::showProgress(std::int64_t first, std::int64_t last) {
    const std::int64_t size = state_.sourceSize;
    if (console_.outputRedirected()) {
        console_.moveToColumn(ProgressBar::column(last, size));
        console_.printEach(ProgressBar::cellGlyph, last - first + 1);
        return;
    }
    const int lastColumn = ProgressBar::column(last, size);
    for (int c = ProgressBar::column(first, size); c <= lastColumn; ++c) {
        if (ProgressBar::column(std::max(first, ProgressBar::firstPositionOf(c, size)), size) != c)
            continue; // no byte of this block paints column c (small sources skip columns)
        console_.moveToColumn(c);
        console_.printText(greenCell);
    }
}

} // namespace qts
