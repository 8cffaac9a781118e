#include "platform/PlatformSession.h"

#include "platform/KeyReader.h"
#include "platform/TerminalRenderer.h"
#include "platform/ToneOutputFactory.h"

#include <unistd.h>

namespace qts {

PlatformSession::PlatformSession() : terminal_(std::make_unique<Terminal>()) {
    if (terminal_->present()) {
        display_.target = std::make_unique<TerminalRenderer>(terminal_->fd(), terminal_->resized());
        const int fd = terminal_->fd();
        // The reader rings for a refused character from its own thread: one write of one
        // byte, which cannot tear a frame the main flow writes.
        keyboard_.target =
            std::make_unique<KeyReader>(fd, [fd] { [[maybe_unused]] auto n = ::write(fd, "\a", 1); });
    }
    LinuxToneBackends backends(terminal_->fd());
    tone_ = chooseToneOutput(backends);
}

PlatformSession::~PlatformSession() { giveBack(); }

void PlatformSession::giveBack() noexcept {
    if (!terminal_) return;
    keyboard_.target.reset(); // stops the key reader: nothing reads the terminal any more
    if (tone_) tone_->stop();
    display_.target.reset();  // the screen modes back, the cursor behind the last output
    terminal_.reset();        // the terminal's modes and the signal handlers back
}

} // namespace qts
