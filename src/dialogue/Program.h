#pragma once

#include "console/Display.h"
#include "console/Keyboard.h"
#include "console/StandardStreams.h"
#include "console/TakenOver.h"
#include "console/ToneOutput.h"

#include <chrono>

namespace qts {

// The services the program runs on: the terminal's, or in-memory ones in tests.
struct ProgramPlatform {
    Display& display;
    Keyboard& keyboard;
    StandardStreams& streams;
    ToneOutput& tone;
    TakenOver& takenOver;
    int width = 80;
    int height = 25;
    std::chrono::milliseconds endPause{250}; // before the key wait of the end sequence
};

// Runs the whole program, from the first screen to its end, and returns its exit status:
// 0 after a normal end, the run-time error's number after a fatal report, 130 after a break.
int runProgram(ProgramPlatform& platform);

} // namespace qts
