#pragma once

#include "console/KeyHook.h"
#include "console/Keyboard.h"
#include "errors/ThreadFailure.h"
#include "platform/KeyDecoder.h"
#include "platform/UnitBytes.h"
#include "posix/EventFd.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <source_location>
#include <stop_token>
#include <thread>
#include <vector>

namespace qts {

// How the key reader learns of a resize of the terminal and what a wait does then: `notice`
// is an eventfd that a SIGWINCH signals (-1: none); `repaint` is called on the thread that
// waits in waitForActivity or waitForStrike when one came during the wait.
struct ResizeWatch {
    int notice = -1;
    std::function<void()> repaint;
};

// The keyboard of the controlling terminal. One thread, the only reader of the terminal,
// decodes what it sends and plays the keyboard hook: a press of F1 to F6 (any modifiers)
// whose key is enabled sets that key's struck flag and never reaches the keyboard buffer;
// every other stroke goes into the buffer. So does a press of the break key while the hook
// takes it, which also makes the break notice readable. The buffer holds `bufferCapacity`
// strokes (and the rest of the read that filled it). While the main flow takes keys from it
// (line entry, the key wait), a full buffer stops the reading: the terminal's kernel queue
// holds what comes next, so no key is lost however much is pasted. While it waits for a
// function key only (the menu, the run), nobody will make room, and the function keys and
// the break must still come: a stroke that finds the buffer full is then dropped with the
// bell, as the PC's keyboard buffer drops it. When the terminal ends (end of file, hangup,
// a read error) the keyboard is gone for good. Each stroke in the buffer keeps the bytes the
// terminal sent for it, so that the keys the program never took can be given back to the
// terminal at the end, as the terminal sent them.
//
// A resize of the terminal is the main flow's to repaint, and the main flow may be waiting
// here for a key: the reader wakes the wait, which runs the repaint and returns, so that the
// main flow can lay its screen out for the new size.
class KeyReader final : public Keyboard {
public:
    // Rings the bell for a character that cannot be typed. It is called on the reader
    // thread, concurrently with the main flow, so it must be safe for that (a single
    // write of BEL to the terminal is).
    using Bell = std::function<void()>;

    // More than a whole line of entry (255 characters and Enter), so that a name pasted
    // into the terminal arrives whole however fast it comes.
    static constexpr std::size_t bufferCapacity = 512;

    // `terminal` is a descriptor of the terminal, already in raw mode; it and the notice stay
    // the caller's and must stay open while the reader lives. `terminalPage` is the code page
    // the terminal sends its characters in.
    KeyReader(int terminal, Bell bell, ResizeWatch resize = {},
              CodePage terminalPage = CodePage::Utf8,
              std::source_location where = std::source_location::current());
    KeyReader(const KeyReader&) = delete;
    KeyReader& operator=(const KeyReader&) = delete;
    // Stops and joins the reader thread.
    ~KeyReader() override = default;

    KeyHook& hook() override { return hook_; }
    std::optional<KeyStroke> takeKey() override;
    bool waitForActivity() override;
    bool waitForStrike() override;
    void flushKeys() override;
    int breakNotice() const override { return breakStruck_.fd(); }

    // Stops the reader and hands over the bytes of the strokes still in the buffer, in the
    // order they came: keys typed ahead that the program did not take. Afterwards no key
    // comes any more.
    std::vector<std::uint8_t> stopAndTakeTypedAhead();

private:
    void run(std::stop_token stop) noexcept;
    void readKeys(std::stop_token stop);
    // The units of `decoded` take their bytes from the front of `unitBytes`.
    void deliver(std::vector<DecodedKey>& decoded, UnitBytes& unitBytes);
    void endOfTerminal(KeyDecoder& decoder, std::vector<DecodedKey>& decoded, UnitBytes& unitBytes);
    void noticeResize();
    // Whether the reader leaves the terminal unread until the main flow makes room.
    bool waitingForRoom();
    // Waits until `ready` holds or a resize came; for a resize it repaints and returns true.
    template <class Ready> bool waitUntil(std::unique_lock<std::mutex>& lock, Ready ready);

    const int terminal_;
    const Bell bell_;
    const ResizeWatch resize_;
    const CodePage terminalPage_;
    EventFd stopRequested_;
    EventFd breakStruck_;
    EventFd room_; // the main flow took keys from a full buffer
    KeyHook hook_;
    std::mutex mutex_;
    std::condition_variable activity_;
    struct BufferedKey {
        KeyStroke stroke;
        std::uint8_t length; // of its bytes in `typedBytes_`; a key is at most 25 of them
    };
    std::deque<BufferedKey> buffer_;
    std::deque<std::uint8_t> typedBytes_; // the bytes of the buffered keys, in order
    // The main flow takes keys from the buffer (it called takeKey or waitForActivity last,
    // not waitForStrike).
    bool keysTaken_ = true;
    bool gone_ = false;
    bool resized_ = false;
    ThreadFailure failure_;
    // Last, so that it starts when everything it uses exists and is stopped first.
    std::jthread thread_;
};

} // namespace qts
