#pragma once

// End-to-end harness: runs a built program under a new pseudo-terminal, feeds everything it
// writes into a libvterm screen of the same size, types keys through libvterm's own keyboard
// encoder (so the bytes are those a real xterm sends) and reads glyphs, colours and the cursor
// back. Rows and columns count from 1, as on the program's own screen. Every wait has a
// deadline; a missed one throws PtyTimeout with a dump of the screen, which fails the test.
// A session is used from one thread.

#include "SingleByteCharset.h"
#include "posix/UniqueFd.h"

#include <vterm.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>
#include <utility>
#include <vector>

namespace qts::test {

// A deadline for one wait; none means the session's `timeout`.
using Timeout = std::optional<std::chrono::milliseconds>;

// The built program and the fixture programs of tests/terminal/fixtures/.
std::string decoderProgram();
std::string fixtureProgram(std::string_view name);

// Where a standard stream of the program goes: the pty (the default), a file, or a pipe the
// session writes (stdin) or collects (stdout). A relative file name counts from the
// session's `workingDirectory` when one is given.
struct Redirect {
    enum class Kind { Terminal, File, Pipe, Closed, Descriptor };
    Kind kind = Kind::Terminal;
    std::string path{};
    int fd = -1;

    static Redirect terminal() { return {}; }
    static Redirect file(std::string path) { return {Kind::File, std::move(path)}; }
    static Redirect pipe() { return {Kind::Pipe, {}}; }
    // The program starts with the descriptor closed.
    static Redirect closed() { return {Kind::Closed, {}}; }
    // A descriptor of the test's own (another terminal, say), which stays the test's.
    static Redirect descriptor(int fd) { return {Kind::Descriptor, {}, fd}; }
};

struct PtyOptions {
    std::string program{};
    std::vector<std::string> args{};
    // Added to the test's own environment, replacing variables of the same name. TERM is
    // xterm-256color unless set here; COLUMNS and LINES are always removed.
    std::vector<std::pair<std::string, std::string>> env{};
    std::vector<std::string> unsetEnv{};
    Redirect stdinFrom{};
    Redirect stdoutTo{};
    std::string workingDirectory{};  // empty: the test's own
    int rows = 25;
    int columns = 80;
    std::chrono::milliseconds timeout{10000};  // of every wait that names none
    // The single-byte character set the terminal speaks (KOI8-R, CP1251, IBM866), as a
    // terminal behind luit does: the program's output is read in it and typed keys are sent
    // in it. Empty: UTF-8.
    std::string characterSet{};
    // The program runs as this user, its group the same number and no other groups (needs
    // root; 0: as the test runs), under these resource limits (RLIMIT_AS, RLIMIT_NPROC, ...;
    // soft and hard), set once it is that user.
    uid_t user = 0;
    std::vector<std::pair<int, rlim_t>> limits{};
};

// A colour as the terminal holds it: the default one, a palette number (what SGR 30-37,
// 40-47, 90-97, 100-107 and 38;5 / 48;5 set) or a direct RGB colour. `red`, `green`, `blue`
// are always filled in, from the palette where needed.
struct ScreenColour {
    bool isDefault = true;
    int index = -1;  // palette number, or -1
    unsigned char red = 0, green = 0, blue = 0;

    static ScreenColour standard() { return {}; }
    static ScreenColour palette(int index) { return {false, index}; }
    static ScreenColour rgb(unsigned char r, unsigned char g, unsigned char b) {
        return {false, -1, r, g, b};
    }
    // Default and palette colours compare by kind and number, RGB ones by value.
    bool operator==(const ScreenColour& other) const;
};
std::ostream& operator<<(std::ostream& out, const ScreenColour& colour);

struct ScreenCell {
    char32_t glyph = U' ';  // a blank cell reads as a space, the right half of a wide glyph as 0
    ScreenColour fg;
    ScreenColour bg;
    bool blink = false;
    bool bold = false;
    bool underline = false;
    bool reverse = false;
};

enum class CursorShape { Block, Underline, Bar };
std::ostream& operator<<(std::ostream& out, CursorShape shape);

struct CursorState {
    int row = 1;
    int column = 1;
    bool visible = true;
    CursorShape shape = CursorShape::Block;
    bool blinking = true;
};

// How the program ended: an exit code or the signal that killed it.
struct ExitStatus {
    int code = -1;   // -1 when killed by a signal
    int signal = 0;  // 0 when it exited

    static ExitStatus exited(int code) { return {code, 0}; }
    static ExitStatus killedBy(int signal) { return {-1, signal}; }
    bool operator==(const ExitStatus&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ExitStatus& status);

// The pty's termios. Compares by the flags, the control characters and the speeds.
struct TerminalModes {
    termios modes{};

    bool echo() const { return (modes.c_lflag & ECHO) != 0; }
    bool canonical() const { return (modes.c_lflag & ICANON) != 0; }
    bool signalKeys() const { return (modes.c_lflag & ISIG) != 0; }
    bool operator==(const TerminalModes& other) const;
};
std::ostream& operator<<(std::ostream& out, const TerminalModes& modes);

// A wait that passed its deadline; the message names the wait and shows the screen.
class PtyTimeout : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Trim { TrailingBlanks, None };

class PtySession {
public:
    // Starts the program; throws std::runtime_error with the reason when it cannot start.
    explicit PtySession(PtyOptions options);
    // Stops the program if it still runs (SIGTERM, then SIGKILL).
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Typing, through libvterm's encoder: it follows the modes the program set (application
    // cursor keys, keypad mode), as a real terminal does.
    void key(VTermKey key, VTermModifier modifiers = VTERM_MOD_NONE);
    void functionKey(int number, VTermModifier modifiers = VTERM_MOD_NONE);
    void unichar(char32_t character, VTermModifier modifiers = VTERM_MOD_NONE);
    // Each character of the UTF-8 text as one unmodified key; "\n" is a line feed, not
    // Enter.
    void typeText(std::string_view utf8);
    void typeLine(std::string_view utf8);  // the text, then Enter
    // Bytes as they are, for the families libvterm does not speak (Linux console, rxvt).
    void typeRaw(std::string_view bytes);

    // The piped standard streams (Redirect::pipe()).
    void writeStdin(std::string_view bytes);
    void closeStdin();
    std::string stdoutText();  // everything the program wrote to its stdout pipe so far

    // The screen as it is now (what has arrived is taken in first).
    int rows() const { return rows_; }
    int columns() const { return columns_; }
    std::string row(int row, Trim trim = Trim::TrailingBlanks);
    std::string screenText();  // all rows, trailing blanks trimmed, joined by '\n'
    ScreenCell cell(int row, int column);
    CursorState cursor();
    int bells();
    bool alternateScreen();
    std::string dump();  // the screen with row numbers and the cursor, for messages

    // Waits: each returns as soon as its condition holds and throws PtyTimeout at the
    // deadline.
    void waitForText(std::string_view text, Timeout timeout = {},
                     std::source_location where = std::source_location::current());
    void waitForTextOnRow(int row, std::string_view text, Timeout timeout = {},
                          std::source_location where = std::source_location::current());
    // The row, trailing blanks trimmed, is exactly `text`.
    void waitForRow(int row, std::string_view text, Timeout timeout = {},
                    std::source_location where = std::source_location::current());
    void waitForStdout(std::string_view text, Timeout timeout = {},
                       std::source_location where = std::source_location::current());
    void waitUntil(const std::function<bool()>& condition, std::string_view what,
                   Timeout timeout = {},
                   std::source_location where = std::source_location::current());
    // As waitUntil, but false at the deadline.
    [[nodiscard]] bool tryWaitUntil(const std::function<bool()>& condition, Timeout timeout = {});
    // Until the program has written nothing for `quiet`: to see that something does not come.
    void settle(std::chrono::milliseconds quiet = std::chrono::milliseconds{100},
                Timeout timeout = {},
                std::source_location where = std::source_location::current());
    // Lets `duration` pass while taking in output: to space out keys in time (a lone Esc).
    void idle(std::chrono::milliseconds duration);

    // The process.
    pid_t pid() const { return pid_; }
    bool running();
    void sendSignal(int signal);
    ExitStatus waitExit(Timeout timeout = {},
                        std::source_location where = std::source_location::current());
    // SIGTERM to the program's process group, SIGKILL after `grace`; the way it ended.
    ExitStatus stop(std::chrono::milliseconds grace = std::chrono::milliseconds{2000});
    // A new window size: the libvterm screen and the pty (the program gets SIGWINCH).
    void resize(int rows, int columns);

    // The pty's modes now (read on the master side, which reports the slave's), and as
    // they were before the program started. Both stay readable after the program ended.
    TerminalModes terminalModes();
    const TerminalModes& initialTerminalModes() const { return initialModes_; }

private:
    using Clock = std::chrono::steady_clock;

    // The ends of a redirection the child takes as standard input and output (invalid:
    // the pty's slave).
    struct ChildStreams {
        UniqueFd input;
        UniqueFd output;
    };

    void start(const PtyOptions& options);
    // Opens the pty in the session's size and keeps its master; returns the slave.
    UniqueFd openPty();
    ChildStreams openRedirections(const PtyOptions& options);
    // Throws the reason the child reported on `reportFd` if it could not exec.
    void awaitExec(int reportFd, const PtyOptions& options);
    void setUpScreen();
    // Waits at most `wait` for output of the program, takes in all that has arrived (the
    // terminal and the stdout pipe), notices its end and answers its terminal queries.
    // True when anything arrived.
    bool pump(std::chrono::milliseconds wait);
    void drainNow() { pump(std::chrono::milliseconds{0}); }
    // Returns when output may be there, `writableFd` (if any) takes bytes, or after `wait`.
    void awaitOutput(std::chrono::milliseconds wait, int writableFd = -1);
    bool readAvailable();
    void drainAfterExit();
    void reap(bool block);
    void flushEncoderOutput();
    // Writes all of `bytes` to `fd` while taking in output, so neither side can block the
    // other; bytes for a program that has gone are dropped.
    void writeAll(int fd, std::string_view bytes, std::string_view what);
    std::chrono::milliseconds durationOf(Timeout timeout) const {
        return timeout.value_or(defaultTimeout_);
    }
    [[noreturn]] void timedOut(std::string_view what, std::chrono::milliseconds after,
                               std::source_location where);
    void checkRow(int row) const;
    void checkCell(int row, int column) const;

    static int onTermProp(VTermProp prop, VTermValue* value, void* user);
    static int onBell(void* user);
    static void onOutput(const char* bytes, size_t length, void* user);

    int rows_;
    int columns_;
    std::chrono::milliseconds defaultTimeout_;
    std::string program_;
    std::unique_ptr<VTerm, void (*)(VTerm*)> vterm_{nullptr, vterm_free};
    VTermScreen* screen_ = nullptr;
    UniqueFd master_;
    bool masterOpen_ = false;  // false once the slave side has gone (EIO)
    UniqueFd stdinPipe_;
    UniqueFd stdoutPipe_;
    pid_t pid_ = -1;
    std::optional<ExitStatus> status_;
    std::string encoderOutput_;  // bytes libvterm sends: typed keys and answers to queries
    std::optional<SingleByteCharset> characterSet_;  // none: the terminal speaks UTF-8
    std::string stdout_;
    TerminalModes initialModes_;
    bool cursorVisible_ = true;
    CursorShape cursorShape_ = CursorShape::Block;
    bool cursorBlinking_ = true;
    bool alternateScreen_ = false;
    int bells_ = 0;
};

} // namespace qts::test
