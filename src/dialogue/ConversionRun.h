#pragma once

#include "codepages/ConversionMode.h"
#include "console/Console.h"
#include "console/KeyEvents.h"
#include "conversion/DataPath.h"
#include "dialogue/EndSequence.h"
#include "dialogue/ProgressBar.h"
#include "files/FileChannels.h"

#include <cstdint>
#include <source_location>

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
//
// The data path's workers read, translate and write the next blocks ahead with the latest
// mode, each block on its own; the main flow takes each block in order with the mode in
// force after the bar has shown the block before it and the events were checked: a block
// written with another mode (the mode changed since) is made again from the source, by the
// main flow itself, as is one a worker is slow to finish. No block waits for another, and
// the workers write ahead only into a target that held nothing there (a new or shorter
// file, the new file beside the source in place); into a file with content there they read
// and translate ahead, and each writes its block only when the main flow takes it, after
// the bar showed the one before (into a device or the source itself the main flow writes
// each block itself). Whatever ends the run, what was written past the blocks shown is cut
// off first, so a handler or the end of the program finds the target exactly as the bar
// shows it, with its old content past the bar. In place the target channel writes into a new file beside the file
// (FileChannels), which the end of a complete run puts in the file's place; any other end
// leaves the file as it was.
class ConversionRun : private ChannelUser {
public:
    static constexpr std::int64_t blockSize = DataPath::defaultBlockSize;

    ConversionRun(Console& console, KeyEvents& events, FileChannels& channels, EndSequence& end,
                  ConversionState& state);
    ~ConversionRun();

    [[noreturn]] void runConversion();

private:
    // translateBlock with the block's mode, in place.
    class ModeTranslation final : public BlockTransform {
    public:
        bool sameLength() const noexcept override { return true; }
        TransformResult transform(std::uint32_t mode, std::span<std::uint8_t> input, bool,
                                  std::span<std::uint8_t>) const override;
    };

    void startPath();
    // Writes the next block with the mode in force and moves the bar over it; raises the
    // failure it met after the bytes written before it are shown.
    void showNextBlock(std::source_location where = std::source_location::current());
    void stopUsing() noexcept override;

    Console& console_;
    KeyEvents& events_;
    FileChannels& channels_;
    EndSequence& end_;
    ConversionState& state_;
    ProgressBar bar_;
    ModeTranslation translation_;
    bool started_ = false;
    // The workers: one for each CPU the program may use, four at most: the writes into one
    // file go one after the other in the kernel, and more writers only wait for each other
    // (on a machine whose every CPU is busy as much as on a quiet one).
    static constexpr unsigned maxWorkers = 4;
    DataPath path_{DataPath::workersFor(maxWorkers)};
};

} // namespace qts
