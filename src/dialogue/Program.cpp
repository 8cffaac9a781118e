#include "dialogue/Program.h"

#include "console/Console.h"
#include "console/KeyEvents.h"
#include "console/LineEntry.h"
#include "console/ToneQueue.h"
#include "dialogue/ConversionRun.h"
#include "dialogue/Dialogue.h"
#include "dialogue/ProgramEnd.h"
#include "errors/ErrorMessages.h"
#include "errors/RunTimeError.h"
#include "files/FileChannels.h"

#include <exception>

namespace qts {

int runProgram(ProgramPlatform& platform) {
    ToneQueue tones(platform.tone);
    Console console(platform.display, platform.streams, tones, platform.width, platform.height);
    KeyEvents events(platform.keyboard.hook());
    FileChannels channels;
    channels.setBreakNotice(platform.keyboard.breakNotice());
    EndSequence end(console, platform.keyboard, platform.streams, events, channels, platform.takenOver);
    end.setPause(platform.endPause);
    events.setTerminationHandler([&end](int signal) { end.endBySignal(signal); });
    LineEntry lineEntry({console, platform.keyboard, platform.streams, events, [&end] { end.reportBreak(); }});
    ConversionState state;
    ConversionRun run(console, events, channels, end, state);
    Dialogue dialogue({console, events, platform.keyboard, platform.streams, lineEntry, channels, run,
                       [&end] { end.reportBreak(); }},
                      state);
    try {
        try {
            dialogue.runDialogue();
        } catch (const RunTimeError& error) {
            // Nothing in the program catches a run-time error: here it becomes the report.
            end.reportErrorAndEnd(error);
        } catch (const TransferBroken&) {
            // The break came while a write waited for a device: ended as any break is.
            end.reportBreak();
        } catch (const std::exception&) {
            // A failure with no number of its own (no memory, say) still ends through the
            // report, with every channel closed and the terminal given back.
            end.reportErrorAndEnd(RunTimeError(err::Unprintable));
        }
    } catch (const ProgramEnd& ending) {
        return ending.status;
    }
}

} // namespace qts
