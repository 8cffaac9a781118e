#include "cli/CommandLine.h"
#include "dialogue/EndSequence.h"
#include "dialogue/Program.h"
#include "errors/ErrorMessages.h"
#include "errors/RunTimeError.h"
#include "platform/DumbTerminal.h"
#include "platform/PlatformSession.h"
#include "platform/SignalRestore.h"
#include "posix/StandardDescriptors.h"
#include "posix/WriteFully.h"

#include <exception>
#include <source_location>
#include <string>
#include <unistd.h>

namespace {

// A failure before the end sequence exists (taking over the terminal):
// the session is already given back when this runs, so the report goes plainly to standard
// output, and there is no keyboard left to wait for.
int reportStartFailure(int number, const std::source_location& where) {
    const std::string row = qts::fatalReportRow(qts::errorText(number), where);
    [[maybe_unused]] const bool written = qts::writeFully(STDOUT_FILENO, row.data(), row.size());
    return number;
}

} // namespace

int main(int argc, char** argv) {
    qts::openClosedStandardDescriptors();
    if (const auto status = qts::handleCommandLine(argc, argv)) return *status;
    int status = 0;
    int signal = 0;
    // A terminal that cannot address the cursor cannot show the screen: nothing is taken over.
    if (qts::refuseDumbTerminal()) return qts::err::DeviceUnavailable;
    try {
        qts::PlatformSession session;
        qts::ProgramPlatform platform{session.display(), session.keyboard(), session.streams(),
                                      session.tone(),    session,            session.width(),
                                      session.height()};
        status = qts::runProgram(platform);
        signal = session.terminatedBy();
    } catch (const qts::RunTimeError& error) {
        return reportStartFailure(qts::reportedNumber(error.number()), error.where());
    } catch (const std::exception&) {
        return reportStartFailure(qts::err::Unprintable, std::source_location::current());
    }
    // A termination signal the program ended in order for: the end the signal asks for,
    // as the shell expects of it, now that everything is given back.
    if (signal != 0) qts::endBySignal(signal);
    return status;
}
