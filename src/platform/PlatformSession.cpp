#include "platform/PlatformSession.h"

#include "platform/KeyReader.h"
#include "platform/TerminalCodePage.h"
#include "platform/TerminalRenderer.h"
#include "platform/ToneOutputFactory.h"
#include "platform/TypedAhead.h"

#include <unistd.h>

#include <new>

namespace qts {

PlatformSession::PlatformSession(ToneChooser chooseTone) : terminal_(std::make_unique<Terminal>()) {
    if (terminal_->present()) {
        // The screen is written, and keys are read, in the character set of the user's locale.
        const CodePage page = terminalCodePage();
        auto renderer = std::make_unique<TerminalRenderer>(
            terminal_->fd(), terminal_->resized(), [] { return std::chrono::steady_clock::now(); },
            page);
        TerminalRenderer* shown = renderer.get();
        display_.target = std::move(renderer);
        const int fd = terminal_->fd();
        // The reader rings for a refused character from its own thread: one write of one
        // byte, which cannot tear a frame the main flow writes. A wait it wakes for a resize
        // repaints on the waiting thread; the reader goes before the renderer.
        auto reader = std::make_unique<KeyReader>(
            fd, [fd] { [[maybe_unused]] auto n = ::write(fd, "\a", 1); },
            ResizeWatch{terminal_->resizeNotice(), [shown] { shown->repaintResized(); }}, page);
        reader_ = reader.get();
        keyboard_.target = std::move(reader);
        terminal_->deferTerminationsTo(&keyboard_.target->hook(), keyboard_.target->breakNotice());
    }
    if (chooseTone) {
        tone_.target = chooseTone(terminal_->fd());
    } else {
        LinuxToneBackends backends(terminal_->fd());
        tone_.target = chooseToneOutput(backends);
    }
}

PlatformSession::~PlatformSession() { giveBack(); }

void PlatformSession::giveBack() noexcept {
    if (!terminal_) return;
    if (keyboard_.target) terminatedBy_ = keyboard_.target->hook().termination();
    terminal_->deferTerminationsTo(nullptr, -1); // the hook goes with the key reader
    // Nothing reads the terminal any more; the keys nobody took reach whatever reads it next,
    // as they would have from the PC's keyboard buffer.
    std::vector<std::uint8_t> typedAhead;
    try {
        if (reader_) typedAhead = reader_->stopAndTakeTypedAhead();
    } catch (const std::bad_alloc&) {
        // No memory for a copy of the keys: they are lost, the terminal is still given back.
    }
    reader_ = nullptr;
    keyboard_.target.reset();
    // The tone backend may hold the terminal's descriptor (the virtual console's tone):
    // it goes before the terminal closes it.
    if (tone_.target) tone_.target->stop();
    tone_.target.reset();
    display_.target.reset();  // the screen modes back, the cursor behind the last output
    // Still in raw mode: the terminal neither echoes them now nor changes CR, so the next
    // reader gets the bytes as they were typed. A kernel that forbids it loses them.
    if (!typedAhead.empty()) giveBackTypedAhead(terminal_->fd(), typedAhead);
    terminal_.reset();        // the terminal's modes and the signal handlers back
}

} // namespace qts
