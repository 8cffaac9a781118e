#pragma once

#include "console/Display.h"
#include "console/Keyboard.h"
#include "console/StandardStreams.h"
#include "console/ToneOutput.h"
#include "files/EndSequence.h"
#include "platform/PosixStandardStreams.h"
#include "platform/Terminal.h"

#include <memory>

namespace qts {

// Everything the program takes over from Linux for its run: the controlling terminal in
// raw mode, its renderer, the key reader, the tone, the standard streams. Without a
// terminal the screen is shown nowhere and there is no keyboard. Given back once, by
// giveBack() at the end of the program or by the destructor: the key reader stopped, the
// tone silenced, the screen modes and the terminal's modes restored.
class PlatformSession final : public TakenOver {
public:
    PlatformSession();
    ~PlatformSession() override;
    PlatformSession(const PlatformSession&) = delete;
    PlatformSession& operator=(const PlatformSession&) = delete;

    Display& display() noexcept { return *display_; }
    Keyboard& keyboard() noexcept { return *keyboard_; }
    StandardStreams& streams() noexcept { return streams_; }
    ToneOutput& tone() noexcept { return *tone_; }
    int width() const noexcept { return terminal_->width(); }
    int height() const noexcept { return terminal_->height(); }

    void giveBack() noexcept override;

private:
    PosixStandardStreams streams_;
    std::unique_ptr<Terminal> terminal_;
    std::unique_ptr<Display> display_;
    std::unique_ptr<ToneOutput> tone_;
    std::unique_ptr<Keyboard> keyboard_;
};

} // namespace qts
