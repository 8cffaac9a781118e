#pragma once

#include "console/HelperThread.h"
#include "console/KeyHook.h"
#include "console/Keyboard.h"
#include "console/KeyboardPoll.h"
#include "errors/ThreadFailure.h"
#include "platform/KeyDecoder.h"
#include "platform/UnitBytes.h"
#include "posix/EventFd.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <source_location>
#include <stop_token>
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
//
// Where the reader's thread cannot start (no room for one more thread), the main flow reads
// the terminal itself, by the same rules: its waits (line entry, the menu, the key wait) poll
// the terminal and the resize notice until what they wait for has come, takeKey and
// flushKeys first take in what the terminal holds, and every event check polls it without
// waiting (KeyHook::pollWith), so that the function keys and the break are still seen
// between two steps of a run. Signals then reach the main flow's poll, and the wake notice
// ends it.
class KeyReader final : public Keyboard, private KeyboardPoll {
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
    // the terminal sends its characters in. With `HelperThread::none` the main flow reads
    // the terminal, as where no thread can start.
    KeyReader(int terminal, Bell bell, ResizeWatch resize = {},
              CodePage terminalPage = CodePage::Utf8, HelperThread reader = HelperThread::own,
              std::source_location where = std::source_location::current());
    KeyReader(const KeyReader&) = delete;
    KeyReader& operator=(const KeyReader&) = delete;
    // Stops and joins the reader thread.
    ~KeyReader() override = default;

    // Whether the main flow reads the terminal (no reader thread).
    bool readsOnTheMainFlow() const noexcept { return onTheMainFlow_; }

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
    // What one round of reading came to.
    enum class Round { ended, nothingRead, read };

    void run(std::stop_token stop) noexcept;
    // Polls the terminal and the notices once and takes in what they hold: with `wait`, when
    // something comes (or the quiet after a held sequence has passed); without, what is there
    // now. `stop` is the reader thread's, null on the main flow.
    Round readRound(bool wait, const std::stop_token* stop);
    // readRound on the main flow; a failure there (the bell's) ends the keyboard, as on the
    // reader's thread.
    Round readOnTheMainFlow(bool wait);
    // On the main flow: takes in everything the terminal holds now.
    void takeInWhatCame();
    void pollKeyboard() override;
    void deliver();
    void endOfTerminal();
    void noticeResize();
    bool gone();
    // Whether the reader leaves the terminal unread until the main flow makes room.
    bool waitingForRoom();
    // Waits until `ready` holds or a resize came; for a resize it repaints and returns true.
    template <class Ready> bool waitUntil(std::unique_lock<std::mutex>& lock, Ready ready);

    const int terminal_;
    const Bell bell_;
    const ResizeWatch resize_;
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
    // The reading: the reader thread's alone, or the main flow's when there is none.
    KeyDecoder decoder_;
    std::vector<DecodedKey> decoded_;
    UnitBytes unitBytes_;
    std::chrono::steady_clock::time_point quietAt_{};
    // Last, so that it starts when everything it uses exists and is stopped first.
    SmallStackThread thread_;
    // Set once the thread has (not) started; the thread never reads it.
    bool onTheMainFlow_ = false;
};

} // namespace qts
