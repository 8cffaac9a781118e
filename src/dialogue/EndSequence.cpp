#include "dialogue/EndSequence.h"

#include "dialogue/ProgramEnd.h"
#include "errors/ErrorLocation.h"
#include "errors/ErrorMessages.h"

#include <cstdint>
#include <string>
#include <thread>

namespace qts {

namespace {

constexpr std::string_view moduleName = "QTS     "; // always written in full: eight characters
constexpr std::string_view lineEnd = "\r\n";
// The report is plain console output, not coloured text: grey on black.
constexpr PcColour reportColour = PcColour::Grey;

} // namespace

int reportedNumber(int number) noexcept {
    return number >= 1 && number <= 255 ? number : err::Unprintable;
}

std::string fatalReportRow(std::string_view text, const std::source_location& where) {
    std::string row;
    row.append(lineEnd).append(text).append(" in ").append("module ").append(moduleName);
    row.append(" at address ").append(errorLocation(where)).append(lineEnd);
    return row;
}

EndSequence::EndSequence(Console& console, Keyboard& keyboard, StandardStreams& streams,
                         KeyEvents& events, FileChannels& channels, TakenOver& takenOver)
    : console_(console), keyboard_(keyboard), streams_(streams), events_(events),
      channels_(channels), takenOver_(takenOver) {}

void EndSequence::reportErrorAndEnd(const RunTimeError& error) {
    const int number = reportedNumber(error.number());
    report(errorText(number), error.where(), number);
}

void EndSequence::report(std::string_view text, const std::source_location& where, int pending) {
    // A failure while ending (a channel that will not close) is not reported a second time.
    if (ending_) endProgram();
    pendingError_ = pending;
    console_.setForeground(reportColour);
    write(fatalReportRow(text, where));
    endProgram();
}

void EndSequence::reportBreak() {
    if (ending_) endProgram();
    // A write that waited for a device ends with the break notice a termination signals too.
    if (const int signal = events_.termination()) endBySignal(signal);
    keyboard_.flushKeys();
    pendingError_ = breakPending;
    console_.setForeground(reportColour);
    write("*Break*");
    endProgram();
}

void EndSequence::endBySignal(int signal) {
    if (!ending_) signal_ = signal;
    endProgram();
}

void EndSequence::endProgram() {
    // Once given back, the screen and the keyboard may be gone: only the status is left.
    if (givenBack_) throw ProgramEnd{exitStatus()};
    const bool first = !ending_;
    ending_ = true;
    events_.stopDelivering();
    if (first) {
        try {
            channels_.closeAllChannels();
        } catch (const RunTimeError& error) {
            // Nothing may be lost silently: a close that fails at a normal end is reported.
            if (pendingError_ == 0 && signal_ == 0) {
                ending_ = false;
                reportErrorAndEnd(error);
            }
            // Ending by a signal nobody waits for a key, but the failure is said all the same.
            if (signal_ != 0) {
                console_.setForeground(reportColour);
                write(fatalReportRow(errorText(reportedNumber(error.number())), error.where()));
            }
        }
        if (pendingError_ != 0 && signal_ == 0 && !streams_.inputRedirected() &&
            !streams_.outputRedirected()) {
            write(lineEnd);
            write("Hit any key to return to system");
            waitForAnyKey();
            write(lineEnd);
        }
    }
    console_.flush();
    console_.playTone(1000, 0); // a duration of 0 silences the tone and empties its queue
    givenBack_ = true;
    takenOver_.giveBack();
    throw ProgramEnd{exitStatus()};
}

void EndSequence::waitForAnyKey() {
    console_.showCursor(CursorShape::Thin);
    console_.flush();
    std::this_thread::sleep_for(pause_);
    keyboard_.flushKeys();
    events_.collectKeys(); // presses of F1-F6 made during the pause do not count either
    for (;;) {
        if (keyboard_.takeKey()) break;
        if (!keyboard_.waitForActivity()) break; // no keyboard left: nobody can press a key
        // The hook still takes F1-F6: collecting clears their flags, they never end the wait.
        events_.collectKeys();
    }
    console_.hideCursor();
}

void EndSequence::write(std::string_view bytes) {
    if (streams_.outputRedirected()) {
        streams_.writeOutput({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        return;
    }
    for (char c : bytes) {
        if (c == '\r') console_.carriageReturn();
        else if (c == '\n') console_.lineFeed();
        else console_.putGlyph(static_cast<std::uint8_t>(c));
    }
}

int EndSequence::exitStatus() const noexcept {
    if (signal_ != 0) return exitStatus::terminatedBy(signal_);
    if (pendingError_ == breakPending) return exitStatus::breakTaken;
    return pendingError_;
}

} // namespace qts
