#pragma once

#include "console/Display.h"
#include "console/Keyboard.h"
#include "console/StandardStreams.h"
#include "console/TakenOver.h"
#include "console/ToneOutput.h"
#include "platform/AbsentKeyboard.h"
#include "platform/KeyReader.h"
#include "platform/PosixStandardStreams.h"
#include "platform/Terminal.h"

#include <functional>
#include <memory>

namespace qts {

// Everything the program takes over from Linux for its run: the controlling terminal in
// raw mode, its renderer, the key reader, the tone, the standard streams. Without a
// terminal the screen is shown nowhere and there is no keyboard. Given back once, by
// giveBack() at the end of the program or by the destructor: the key reader stopped, the
// keys typed ahead that the program did not take put back into the terminal's input where
// the kernel allows it, the tone silenced, the screen modes and the terminal's modes
// restored.
class PlatformSession final : public TakenOver {
public:
    // Chooses the tone for the terminal's descriptor (-1 without a terminal).
    using ToneChooser = std::function<std::unique_ptr<ToneOutput>(int terminalFd)>;

    // The tone is the first the Linux tone backends offer, unless `chooseTone` says otherwise.
    explicit PlatformSession(ToneChooser chooseTone = {});
    ~PlatformSession() override;
    PlatformSession(const PlatformSession&) = delete;
    PlatformSession& operator=(const PlatformSession&) = delete;

    // All stay valid after giveBack(): the screen is then shown nowhere, no key comes and
    // no tone sounds.
    Display& display() noexcept { return display_; }
    Keyboard& keyboard() noexcept { return keyboard_; }
    StandardStreams& streams() noexcept { return streams_; }
    ToneOutput& tone() noexcept { return tone_; }
    int width() const noexcept { return terminal_->width(); }
    int height() const noexcept { return terminal_->height(); }

    void giveBack() noexcept override;

    // The termination signal (SIGTERM, SIGHUP) that the program took and ended in order
    // for, once given back; 0 for none. The caller then ends by it (endBySignal).
    int terminatedBy() const noexcept { return terminatedBy_; }

private:
    // The display the program holds on to: the terminal's until it is given back.
    class SessionDisplay final : public Display {
    public:
        void refresh(const ScreenModel& screen, bool now) override {
            if (target) target->refresh(screen, now);
        }
        void bell() override {
            if (target) target->bell();
        }
        std::optional<ScreenSize> shownSize() const override {
            return target ? target->shownSize() : std::nullopt;
        }
        std::unique_ptr<Display> target;
    };
    // The tone the program holds on to: the backend's until it is given back.
    class SessionTone final : public ToneOutput {
    public:
        void start(std::uint16_t divisor, std::chrono::microseconds duration) override {
            if (target) target->start(divisor, duration);
        }
        void stop() override {
            if (target) target->stop();
        }
        std::unique_ptr<ToneOutput> target;
    };
    // The keyboard the program holds on to: the key reader's until it is given back.
    class SessionKeyboard final : public Keyboard {
    public:
        KeyHook& hook() override { return current().hook(); }
        std::optional<KeyStroke> takeKey() override { return current().takeKey(); }
        bool waitForActivity() override { return current().waitForActivity(); }
        bool waitForStrike() override { return current().waitForStrike(); }
        void flushKeys() override { current().flushKeys(); }
        int breakNotice() const override { return target ? target->breakNotice() : -1; }
        std::unique_ptr<Keyboard> target;

    private:
        Keyboard& current() { return target ? *target : none_; }
        AbsentKeyboard none_;
    };

    PosixStandardStreams streams_;
    KeyReader* reader_ = nullptr; // the keyboard's target while there is one
    std::unique_ptr<Terminal> terminal_;
    SessionDisplay display_;
    SessionTone tone_;
    SessionKeyboard keyboard_;
    int terminatedBy_ = 0;
};

} // namespace qts
