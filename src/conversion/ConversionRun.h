#pragma once

#include "codepages/ConversionMode.h"
#include "console/Console.h"
#include "console/KeyEvents.h"
#include "conversion/ReadAhead.h"
#include "end/EndSequence.h"
#include "files/FileChannels.h"

#include <cstdint>

namespace qts {

// The part of the program's state the run works on.
struct ConversionState {
    std::int64_t sourceSize = 0; // taken once, after opening
    std::int64_t position = 0;   // 1-based number of the last byte converted; never reset
    ConversionMode mode = ConversionMode::None;
};

// The conversion run: the source (channel 1) converted block by block into the target
// (channel 2) at the same positions, the 20-cell progress bar, then "Готово!" and the end
// of the program. Event checks run between its steps and between blocks; a handler they
// enter sets a new mode and enters the run again, which goes on from `position`.
class ConversionRun {
public:
    static constexpr std::int64_t blockSize = 256 * 1024;

    ConversionRun(Console& console, KeyEvents& events, FileChannels& channels, EndSequence& end,
                  ConversionState& state);

    [[noreturn]] void runConversion();

private:
    void convertBlock();
    void showProgress(std::int64_t first, std::int64_t last);

    Console& console_;
    KeyEvents& events_;
    FileChannels& channels_;
    EndSequence& end_;
    ConversionState& state_;
    // Reads the next block while this one is translated and written; nothing is allocated
    // per block.
    ReadAhead source_;
};

} // namespace qts
