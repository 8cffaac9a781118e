#include "cli/CommandLine.h"
#include "dialogue/Program.h"
#include "platform/PlatformSession.h"
#include "platform/StandardDescriptors.h"

int main(int argc, char** argv) {
    qts::openClosedStandardDescriptors();
    if (const auto status = qts::handleCommandLine(argc, argv)) return *status;
    qts::PlatformSession session;
    qts::ProgramPlatform platform{session.display(), session.keyboard(), session.streams(),
                                  session.tone(),    session,            session.width(),
                                  session.height()};
    return qts::runProgram(platform);
}
