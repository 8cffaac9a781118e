#pragma once

#include "console/Console.h"
#include "console/KeyEvents.h"
#include "console/Keyboard.h"
#include "console/StandardStreams.h"
#include "console/TakenOver.h"
#include "errors/RunTimeError.h"
#include "files/FileChannels.h"

#include <chrono>
#include <source_location>
#include <string>
#include <string_view>

namespace qts {

// The row of a fatal report: CR LF, the text, " in module QTS      at address ", the location
// of `where`, CR LF.
std::string fatalReportRow(std::string_view text, const std::source_location& where);

// The number a run-time error is reported and ends with: one outside 1 to 255 would end as
// a success (status 0) or wrap around, so it is reported as 255, which has no text of its own.
int reportedNumber(int number) noexcept;

// The fatal report of a run-time error, the break, and the end sequence that every way
// out of the program goes through. Each of the three ends by throwing ProgramEnd.
class EndSequence {
public:
    static constexpr int breakPending = 0x100; // distinct from every error number

    EndSequence(Console& console, Keyboard& keyboard, StandardStreams& streams, KeyEvents& events,
                FileChannels& channels, TakenOver& takenOver);

    // Writes the fatal report of `error` and runs the end sequence.
    [[noreturn]] void reportErrorAndEnd(const RunTimeError& error);
    [[noreturn]] void reportBreak();
    // A termination signal (SIGTERM, SIGHUP) taken at an event check: the program ends as
    // after the break, at the point it has reached, but says nothing and waits for no key;
    // its status is 128 + `signal`, and the platform then dies of the signal.
    [[noreturn]] void endBySignal(int signal);
    [[noreturn]] void endProgram();

    int pendingError() const noexcept { return pendingError_; }

    // The pause before the key wait, during which keys pressed do not count.
    void setPause(std::chrono::milliseconds pause) noexcept { pause_ = pause; }

private:
    [[noreturn]] void report(std::string_view text, const std::source_location& where, int pending);
    void write(std::string_view bytes);
    void waitForAnyKey();
    int exitStatus() const noexcept;

    Console& console_;
    Keyboard& keyboard_;
    StandardStreams& streams_;
    KeyEvents& events_;
    FileChannels& channels_;
    TakenOver& takenOver_;
    int pendingError_ = 0;
    int signal_ = 0;
    bool ending_ = false;
    bool givenBack_ = false;
    std::chrono::milliseconds pause_{250};
};

} // namespace qts
