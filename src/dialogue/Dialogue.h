#pragma once

#include "console/Console.h"
#include "console/KeyEvents.h"
#include "console/Keyboard.h"
#include "console/LineEntry.h"
#include "console/StandardStreams.h"
#include "dialogue/ConversionRun.h"
#include "files/FileChannels.h"

#include <functional>
#include <string>

namespace qts {

// The program's main sequence: the start-up screen, the two names, the opening of both
// files, the mode menu, and the wait for F1 to F4, whose handler starts the run.
class Dialogue {
public:
    struct Services {
        Console& console;
        KeyEvents& events;
        Keyboard& keyboard;
        StandardStreams& streams;
        LineEntry& lineEntry;
        FileChannels& channels;
        ConversionRun& run;
        // Ends the program with "*Break*" at the cursor; it does not return.
        std::function<void()> reportBreak;
    };

    Dialogue(Services services, ConversionState& state);

    // Never returns: the program ends in the run or through the end sequence.
    [[noreturn]] void runDialogue();

    // The handler bound to Fn, n = 1 to 4.
    [[noreturn]] void onModeKey(int n);

private:
    void askNamesAndOpen();
    bool openBoth();
    void showMenu();
    // After a resize at the menu: the menu drawn again in the place it had, for the new width.
    void showMenuAgain();
    [[noreturn]] void idleLoop();

    Services s_;
    ConversionState& state_;
    std::string sourceName_;
    std::string targetName_;
    int menuWidth_ = 0; // the screen's width when the menu was drawn
};

} // namespace qts
