#pragma once

#include "codepages/Cp866Text.h"
#include "dialogue/EndSequence.h"
#include "dialogue/Program.h"
#include "support/FileBytes.h"
#include "support/MemoryDisplay.h"
#include "support/MemoryKeyboard.h"
#include "support/MemoryStreams.h"
#include "support/RecordingToneOutput.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qts::test {

// The whole program run in-process with runProgram over the memory doubles (an 80 x 25
// screen, no pause before the end's key wait), on real files in a temporary folder. Names
// are typed as absolute paths, since the working directory belongs to the whole process.
class ProgramRig {
public:
    static constexpr int width = 80;
    static constexpr int height = 25;

    explicit ProgramRig(bool inputRedirected = false, bool outputRedirected = false);

    // Runs the program to its end and returns its exit status.
    int run();
    int giveBacks() const { return takenOver_.calls; }

    // The name of `name` in the folder as the user types it (CP866 bytes), and the same file
    // on disk, where names are UTF-8.
    std::string typed(std::string_view cp866Name) const;
    std::string onDisk(std::string_view utf8Name) const { return folder / utf8Name; }

    // Types a name and Enter at the keyboard.
    void typeName(std::string_view typedName);

    // The keyboard's waits at the menu: the first wait that finds the script used up.
    void atMenuWait(std::function<void(MemoryKeyboard&)> action);

    int columns = width; // the screen's width for the run

    MemoryDisplay display;
    MemoryKeyboard keyboard;
    MemoryStreams streams;
    RecordingToneOutput tone;
    TemporaryFolder folder;

private:
    class CountingTakenOver : public TakenOver {
    public:
        void giveBack() noexcept override { ++calls; }
        int calls = 0;
    };

    CountingTakenOver takenOver_;
};

// The program's texts as the screen shows them, and the rows of a run that asked for each
// name once, both names fitting their prompt's row.
inline constexpr std::string_view banner = "QTS-Decoder v2.0";
inline constexpr Cp866Text sourcePrompt{"Открыть исходный файл: "};
inline constexpr Cp866Text targetPrompt{"Сохранить текст в файл: "};
inline constexpr Cp866Text doneText{"Готово!"};
inline constexpr Cp866Text badPathText{"Неправильно указан путь!"};
inline constexpr int menuRow = 4;
inline constexpr int barRow = 6;
inline constexpr int doneRow = 8;

// The banner in light red on row 1, the two prompts in white with the names in light cyan
// on rows 2 and 3, the menu on row 4.
testing::AssertionResult showsStartScreen(const MemoryDisplay& display, std::string_view source,
                                          std::string_view target);
// The two prompts and names on `row` and the next row, nothing else on them.
testing::AssertionResult showsPromptsAt(const MemoryDisplay& display, int row,
                                        std::string_view source, std::string_view target);
// The 70 columns of the menu on `row`: key names light green, labels white.
testing::AssertionResult showsMenuAt(const MemoryDisplay& display, int row);

// Whether the file holds exactly `expected`; else where it first differs.
testing::AssertionResult holdsBytes(const std::string& path, const std::string& expected);

// `size` bytes that go through every byte value again and again, in a scrambled order.
std::string sampleBytes(std::size_t size);

// `source` as the run converts it: translateBlock in `mode`, from the 1-based
// position `from` on (the bytes before it are left as they are).
std::string convertedBytes(std::string source, int mode, std::size_t from = 1);

// The 20 cells of the bar in `row`: '#' for a green cell, '.' for a grey one, '?' for
// anything that is not a bar cell in one of the two colours.
std::string barCells(const MemoryDisplay& display, int row);

// Whether `text` stands at `row`, `column` on the screen, every cell of it with `attribute`.
testing::AssertionResult showsAt(const MemoryDisplay& display, int row, int column,
                                 std::string_view text, std::uint8_t attribute);

// The first row whose text starts with `prefix`, or 0.
int rowStartingWith(const MemoryDisplay& display, std::string_view prefix);

} // namespace qts::test
