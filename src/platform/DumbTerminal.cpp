#include "platform/DumbTerminal.h"

#include "posix/UniqueFd.h"
#include "posix/WriteFully.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace qts {

namespace {

constexpr std::string_view refusal =
    "qts-decoder: this terminal (TERM=dumb) cannot move the cursor, which the interactive "
    "program needs; the command line works on any terminal (qts-decoder --help)\n";

} // namespace

bool refuseDumbTerminal() noexcept {
    const char* term = std::getenv("TERM");
    if (term == nullptr || std::string_view(term) != "dumb") return false;
    // Without a controlling terminal nothing is drawn: the program runs as it does anywhere.
    const UniqueFd terminal(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (!terminal.valid()) return false;
    [[maybe_unused]] const bool written = writeFully(STDERR_FILENO, refusal.data(), refusal.size());
    return true;
}

} // namespace qts
