/*
 * Runs a program under test on a pseudo-terminal and lets a test type to it, read its screen and
 * wait for what it shows. The constructor builds a libvterm screen, opens the pty and any
 * redirections, then forks and execs the program, learning over a close-on-exec pipe whether that
 * worked. Program output flows from the pty master through readAvailable into libvterm, which
 * keeps the cells. Keystrokes and the emulator's own replies collect in encoderOutput_ and go back
 * to the master through writeAll. No thread runs in the background, so output is taken in and the
 * program's end noticed while a session method runs, mostly through pump. Rows and columns count
 * from 1 in the public calls and from 0 in libvterm.
 */
#include "PtyHarness.h"

#include "codepages/Cp866.h"
#include "codepages/Utf8.h"
#include "posix/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace qts::test {

using namespace std::chrono_literals;

namespace {

// Output taken in by one pump at most, so a program that never stops writing cannot hold a
// wait past its deadline.
constexpr std::size_t pumpLimit = 1 << 20;
// How often a wait looks for the end of the program when no output comes.
constexpr auto waitSlice = 10ms;

// Reads errno on entry, so call it straight after the failed call, before anything else can
// overwrite the value.
[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void setCloseOnExec(int fd) {
    if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) throwErrno("fcntl");
}

// The present flags are read first and written back with O_NONBLOCK added, so that other status
// flags on the descriptor stay as they were.
void setNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) throwErrno("fcntl");
}

// Rounds up: with 0.3 ms left it gives 1, not 0, so a poll sleeps out the remainder instead of
// spinning. A deadline already past gives 0, because poll would take a negative number as "wait
// for ever".
int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                             std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// Turns UTF-8 into code points for libvterm's keyboard calls, which take one character at a time.
// Throws std::invalid_argument on a bad lead byte, a sequence cut short or a wrong continuation
// byte.
std::u32string decodeUtf8(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        // The high bits of the lead byte give the sequence length. A stray continuation byte (0x80
        // to 0xBF) or a lead of 0xF8 and above matches no pattern and yields 0, which is rejected
        // below.
        int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                     : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size())
            throw std::invalid_argument("not UTF-8: " + std::string(text));
        // The mask keeps the payload bits of the lead byte: 0x1F for length 2, 0x0F for 3, 0x07
        // for 4. Bytes D0 96 give 0xD0 & 0x1F = 0x10, then 0x10 << 6 | 0x16 = 0x416.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) throw std::invalid_argument("not UTF-8: " + std::string(text));
            c = (c << 6) | (next & 0x3F);
        }
        out += c;
        i += length;
    }
    return out;
}

std::string quoted(std::string_view text) {
    std::string out(1, '"');
    out.append(text);
    out += '"';
    return out;
}

std::string trimTrailingBlanks(std::string text) {
    // For a text that is empty or all blanks, find_last_not_of returns npos, and npos + 1 wraps to
    // 0, so the whole text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Keeps how the colour was named (default, palette entry or direct) as well as its RGB value,
// since comparison and printing look at the naming first.
ScreenColour toScreenColour(const VTermScreen* screen, const VTermColor& colour, bool foreground) {
    ScreenColour out;
    out.isDefault = foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour)
                               : VTERM_COLOR_IS_DEFAULT_BG(&colour);
    if (!out.isDefault && VTERM_COLOR_IS_INDEXED(&colour)) out.index = colour.indexed.idx;
    // The conversion overwrites the colour it is given, palette number included, so it works on a
    // copy after the index has been read.
    VTermColor rgb = colour;
    vterm_screen_convert_color_to_rgb(screen, &rgb);
    out.red = rgb.rgb.red;
    out.green = rgb.rgb.green;
    out.blue = rgb.rgb.blue;
    return out;
}

// The child's environment: the test's own, without the variables the options unset or
// replace and without COLUMNS and LINES (the size is the pty's), TERM set.
std::vector<std::string> childEnvironment(const PtyOptions& options) {
    // An entry without '=' counts as all name, since substr then runs to the end.
    auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    // TERM is dropped from the inherited variables in every case, and decided separately below.
    auto dropped = [&](std::string_view name) {
        return name == "COLUMNS" || name == "LINES" || name == "TERM" ||
               std::ranges::find(options.unsetEnv, name) != options.unsetEnv.end() ||
               std::ranges::any_of(options.env, [&](const auto& v) { return v.first == name; });
    };
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (!dropped(nameOf(*entry))) env.emplace_back(*entry);
    bool termGiven = std::ranges::any_of(options.env, [](const auto& v) { return v.first == "TERM"; });
    bool termUnset = std::ranges::find(options.unsetEnv, "TERM") != options.unsetEnv.end();
    if (!termGiven && !termUnset) env.emplace_back("TERM=xterm-256color");
    // Added last and without looking at unsetEnv, so a variable that is both unset and given ends
    // up set. COLUMNS and LINES also reach the program if the options name them.
    for (const auto& [name, value] : options.env) env.push_back(name + "=" + value);
    return env;
}

// Builds the null-terminated array execve expects. The pointers lead into the strings themselves,
// so the vector must outlive the array and must not be changed or grown while it is in use.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// What the child of a start is given: descriptors and strings made before the fork.
struct ChildLaunch {
    int slave;  // the pty's side that becomes its controlling terminal and standard error
    int input;  // standard input and output: the slave, or a redirection's end
    int output;
    Redirect::Kind stdinKind;
    Redirect::Kind stdoutKind;
    // Looked at only when the matching kind is Descriptor.
    int stdinFd; // a descriptor the session hands on as it is
    int stdoutFd;
    const char* workingDirectory; // nullptr: the session's own
    // The first entry is also the path that execve runs.
    char* const* argv;
    char* const* envp;
    int report; // the close-on-exec pipe a failure before exec is told through
    // The same number serves as the group id.
    uid_t user; // 0: the session's own
    const std::pair<int, rlim_t>* limits; // resource limits set before exec
    std::size_t limitCount;
};

// What the child reports through the close-on-exec pipe when it cannot exec.
struct StartFailure {
    char stage;  // 't': the controlling terminal, 'u': the user, 'l': a limit, 'd': the
                 // working directory, 'x': exec
    int error;
};

[[noreturn]] void failInChild(int reportFd, char stage) {
    // errno is stored before write can change it. The record is far smaller than PIPE_BUF, so the
    // parent reads it whole or not at all.
    StartFailure failure{stage, errno};
    [[maybe_unused]] auto written = write(reportFd, &failure, sizeof failure);
    // _exit, not exit: the child is a copy of the test process and must not run its exit handlers
    // or flush its stdio buffers a second time.
    _exit(127);
}

// The child's side of the start, between fork and exec: async-signal-safe calls only.
[[noreturn]] void execChild(const ChildLaunch& launch) {
    // Only a session leader without a controlling terminal can take one, so this comes before
    // TIOCSCTTY. It also makes the child leader of a process group with its own pid as number,
    // which is why the session can signal the whole group through -pid_.
    setsid();
    if (ioctl(launch.slave, TIOCSCTTY, 0) != 0) failInChild(launch.report, 't');
    // The source descriptors are close-on-exec, but a copy made by dup2 is not, so the program
    // keeps the standard streams and loses the originals at exec.
    dup2(launch.input, STDIN_FILENO);
    dup2(launch.output, STDOUT_FILENO);
    if (launch.stdinKind == Redirect::Kind::Descriptor) dup2(launch.stdinFd, STDIN_FILENO);
    if (launch.stdoutKind == Redirect::Kind::Descriptor) dup2(launch.stdoutFd, STDOUT_FILENO);
    // Closed last for each stream, after the copies above have filled descriptors 0 and 1, so the
    // program starts with that number unused.
    if (launch.stdinKind == Redirect::Kind::Closed) close(STDIN_FILENO);
    if (launch.stdoutKind == Redirect::Kind::Closed) close(STDOUT_FILENO);
    dup2(launch.slave, STDERR_FILENO);
    struct sigaction byDefault{};
    byDefault.sa_handler = SIG_DFL;
    // Exec resets caught signals by itself but passes on ignored ones and the blocked mask, so
    // both are put back here; otherwise the program would inherit the test runner's settings. The
    // calls for SIGKILL and SIGSTOP fail, and the result is not looked at.
    for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Crash tests must not leave core files behind.
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // Groups go first, because after setuid the process has no right left to change them.
    if (launch.user != 0 &&
        (setgroups(0, nullptr) != 0 || setgid(launch.user) != 0 || setuid(launch.user) != 0))
        failInChild(launch.report, 'u');
    for (std::size_t i = 0; i < launch.limitCount; ++i) {
        // Soft and hard limit get the same value, so an unprivileged program cannot raise it
        // again. Since the user has already been changed, a bound above the present hard limit is
        // refused and reported as stage 'l'.
        const rlimit bound{launch.limits[i].second, launch.limits[i].second};
        if (setrlimit(static_cast<__rlimit_resource>(launch.limits[i].first), &bound) != 0)
            failInChild(launch.report, 'l');
    }
    if (launch.workingDirectory != nullptr && chdir(launch.workingDirectory) != 0)
        failInChild(launch.report, 'd');
    // execve does not search PATH, and the directory has already changed, so a relative program
    // path is looked up from the working directory given. It returns only on failure.
    execve(launch.argv[0], launch.argv, launch.envp);
    failInChild(launch.report, 'x');
}

} // namespace

std::string decoderProgram() { return QTS_BINARY_PATH; }

// The name "echo", for example, gives fixture_echo in the fixture directory.
std::string fixtureProgram(std::string_view name) {
    return std::string(QTS_FIXTURE_DIR) + "/fixture_" + std::string(name);
}

// Compares in the order default, palette, RGB. Two defaults are equal whatever their RGB values,
// and a palette colour never equals a direct one even if both look the same, because their indexes
// differ.
bool ScreenColour::operator==(const ScreenColour& other) const {
    if (isDefault || other.isDefault) return isDefault == other.isDefault;
    if (index >= 0 || other.index >= 0) return index == other.index;
    return red == other.red && green == other.green && blue == other.blue;
}

std::ostream& operator<<(std::ostream& out, const ScreenColour& colour) {
    if (colour.isDefault) return out << "default colour";
    if (colour.index >= 0) return out << "palette " << colour.index;
    // The casts make the components print as numbers; a byte-wide type would come out as
    // characters.
    return out << "rgb(" << int(colour.red) << ", " << int(colour.green) << ", "
               << int(colour.blue) << ")";
}

std::ostream& operator<<(std::ostream& out, CursorShape shape) {
    switch (shape) {
    case CursorShape::Block: return out << "block";
    case CursorShape::Underline: return out << "underline";
    case CursorShape::Bar: return out << "bar";
    }
    return out;
}

std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
    if (status.signal != 0)
        return out << "killed by signal " << status.signal << " (" << strsignal(status.signal) << ")";
    return out << "exit code " << status.code;
}

// Compares field by field, since a memcmp of the whole struct would also take in padding bytes.
// The speeds are read through their accessor functions.
bool TerminalModes::operator==(const TerminalModes& other) const {
    const termios& a = modes;
    const termios& b = other.modes;
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && a.c_line == b.c_line &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// Prints the raw flag words in hexadecimal, then the names of those listed flags that are set, so
// a failed comparison of modes can be read without a header at hand. The stream is put back to
// decimal before VMIN and VTIME.
std::ostream& operator<<(std::ostream& out, const TerminalModes& terminal) {
    const termios& t = terminal.modes;
    out << std::hex << "iflag 0x" << t.c_iflag << ", oflag 0x" << t.c_oflag << ", cflag 0x"
        << t.c_cflag << ", lflag 0x" << t.c_lflag << std::dec << " [";
    struct Flag { tcflag_t termios::*field; tcflag_t bit; const char* name; };
    static constexpr Flag flags[] = {
        {&termios::c_lflag, ECHO, "ECHO"},     {&termios::c_lflag, ICANON, "ICANON"},
        {&termios::c_lflag, ISIG, "ISIG"},     {&termios::c_lflag, IEXTEN, "IEXTEN"},
        {&termios::c_iflag, IXON, "IXON"},     {&termios::c_iflag, ICRNL, "ICRNL"},
        {&termios::c_iflag, IUTF8, "IUTF8"},   {&termios::c_oflag, OPOST, "OPOST"},
        {&termios::c_oflag, ONLCR, "ONLCR"},
    };
    const char* separator = "";
    for (const auto& flag : flags) {
        if ((t.*flag.field & flag.bit) != 0) {
            out << separator << flag.name;
            separator = " ";
        }
    }
    return out << "], VMIN " << int(t.c_cc[VMIN]) << ", VTIME " << int(t.c_cc[VTIME]);
}

// The screen is set up before the program starts, so its first output already finds an emulator to
// go to. If start throws, the destructor does not run, and the members release what was opened so
// far.
PtySession::PtySession(PtyOptions options)
    : rows_(options.rows), columns_(options.columns), defaultTimeout_(options.timeout),
      program_(options.program) {
    if (program_.empty()) throw std::invalid_argument("PtySession: no program given");
    if (!options.characterSet.empty()) characterSet_.emplace(options.characterSet);
    setUpScreen();
    start(options);
}

// A destructor must not throw, while stop can, for instance when poll fails, so errors end here.
PtySession::~PtySession() {
    try {
        stop();
    } catch (...) {
        // Taking in the last output failed; the program must still not outlive the session.
        if (!status_) {
            // The group takes in descendants that stayed in it; the second call still reaches the
            // program if it has moved to another group.
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
            reap(true);
        }
    }
}

// Creates the emulator and ties its callbacks to this session through the user pointer, so the
// session must stay at one address while vterm_ lives.
void PtySession::setUpScreen() {
    vterm_.reset(vterm_new(rows_, columns_));
    if (!vterm_) throw std::runtime_error("vterm_new failed");
    vterm_set_utf8(vterm_.get(), 1);
    vterm_output_set_callback(vterm_.get(), &PtySession::onOutput, this);
    screen_ = vterm_obtain_screen(vterm_.get());
    // Without this libvterm keeps no second buffer, and a program's switch to the alternate screen
    // would have no effect.
    vterm_screen_enable_altscreen(screen_, 1);
    // Static, because libvterm keeps the pointer and does not copy the table.
    static const VTermScreenCallbacks callbacks = {
        .damage = nullptr,
        .moverect = nullptr,
        .movecursor = nullptr,
        .settermprop = &PtySession::onTermProp,
        .bell = &PtySession::onBell,
        .resize = nullptr,
        .sb_pushline = nullptr,
        .sb_popline = nullptr,
    };
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    // Comes after the callbacks are registered, so that the property changes of the reset give the
    // cursor fields their first values.
    vterm_screen_reset(screen_, 1);
}

// Opens the pair with the window size already set, so the program sees the right size from its
// first query. The master stays with the session; the slave is returned for the child and is open
// in the parent only until start ends.
UniqueFd PtySession::openPty() {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows_);
    size.ws_col = static_cast<unsigned short>(columns_);
    int masterFd = -1;
    int slaveFd = -1;
    if (openpty(&masterFd, &slaveFd, nullptr, nullptr, &size) != 0) throwErrno("openpty");
    master_.reset(masterFd);
    UniqueFd slave(slaveFd);
    setCloseOnExec(master_.get());
    setCloseOnExec(slave.get());
    // readAvailable reads until EAGAIN, so a blocking master would hang it. The slave is a
    // separate open file and stays blocking for the program.
    setNonBlocking(master_.get());
    masterOpen_ = true;

    // A terminal emulator in a UTF-8 locale sets IUTF8; the rest is the kernel's default.
    termios modes{};
    if (tcgetattr(slave.get(), &modes) != 0) throwErrno("tcgetattr");
    modes.c_iflag |= IUTF8;
    if (tcsetattr(slave.get(), TCSANOW, &modes) != 0) throwErrno("tcsetattr");
    // Taken after IUTF8 is set, so a later comparison measures only what the program changed.
    initialModes_ = terminalModes();
    return slave;
}

// Opens the files and pipes the options ask for. The child's ends are returned and close in the
// parent when start ends; the session's ends stay in stdinPipe_ and stdoutPipe_. Terminal, closed
// and descriptor streams need nothing here.
PtySession::ChildStreams PtySession::openRedirections(const PtyOptions& options) {
    auto pathOf = [&](const std::string& path) {
        std::filesystem::path p(path);
        // The parent opens the file from its own directory, so a relative path is joined to the
        // child's: "in.txt" with working directory "/tmp/a" becomes "/tmp/a/in.txt".
        if (p.is_relative() && !options.workingDirectory.empty())
            p = std::filesystem::path(options.workingDirectory) / p;
        return p.string();
    };
    ChildStreams streams;
    if (options.stdinFrom.kind == Redirect::Kind::File) {
        std::string path = pathOf(options.stdinFrom.path);
        streams.input.reset(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!streams.input.valid()) throwErrno("cannot open " + path + " as standard input");
    } else if (options.stdinFrom.kind == Redirect::Kind::Pipe) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) throwErrno("pipe2");
        streams.input.reset(ends[0]);
        stdinPipe_.reset(ends[1]);
        // Only the session's end is non-blocking. The two ends of a pipe are separate open files,
        // so the program still gets an ordinary blocking input.
        setNonBlocking(stdinPipe_.get());
    }
    if (options.stdoutTo.kind == Redirect::Kind::File) {
        std::string path = pathOf(options.stdoutTo.path);
        streams.output.reset(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!streams.output.valid()) throwErrno("cannot open " + path + " as standard output");
    } else if (options.stdoutTo.kind == Redirect::Kind::Pipe) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) throwErrno("pipe2");
        stdoutPipe_.reset(ends[0]);
        streams.output.reset(ends[1]);
        setNonBlocking(stdoutPipe_.get());
    }
    return streams;
}

// Prepares everything, forks, and returns once exec has succeeded or throws if the start failed.
// When it returns, the parent's slave and the child's pipe ends close; were they kept, the session
// would never see the end of the program's output.
void PtySession::start(const PtyOptions& options) {
    const UniqueFd slave = openPty();
    const ChildStreams streams = openRedirections(options);

    std::vector<std::string> argvStrings{program_};
    argvStrings.insert(argvStrings.end(), options.args.begin(), options.args.end());
    std::vector<std::string> envStrings = childEnvironment(options);
    std::vector<char*> argv = pointersTo(argvStrings);
    std::vector<char*> envp = pointersTo(envStrings);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) throwErrno("pipe2");
    UniqueFd reportRead(report[0]);
    UniqueFd reportWrite(report[1]);

    // Everything the child needs is made before the fork: after it, only async-signal-safe
    // calls until exec.
    const ChildLaunch launch{
        .slave = slave.get(),
        .input = streams.input.valid() ? streams.input.get() : slave.get(),
        .output = streams.output.valid() ? streams.output.get() : slave.get(),
        .stdinKind = options.stdinFrom.kind,
        .stdoutKind = options.stdoutTo.kind,
        .stdinFd = options.stdinFrom.fd,
        .stdoutFd = options.stdoutTo.fd,
        .workingDirectory =
            options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str(),
        .argv = argv.data(),
        .envp = envp.data(),
        .report = reportWrite.get(),
        .user = options.user,
        .limits = options.limits.data(),
        .limitCount = options.limits.size(),
    };
    pid_ = fork();
    if (pid_ < 0) throwErrno("fork");
    if (pid_ == 0) execChild(launch);

    // The parent's write end must go before the read below: while it is open the pipe has a
    // writer, and the read would never return after a successful exec.
    reportWrite.reset();
    awaitExec(reportRead.get(), options);
}

// Blocks until the child either execs, which closes the pipe and makes read return 0, or reports a
// failure. On failure it throws with a reason made from the stage letter and errno.
void PtySession::awaitExec(int reportFd, const PtyOptions& options) {
    StartFailure failure{};
    ssize_t got;
    do {
        got = read(reportFd, &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof failure)) return; // the pipe closed at exec
    // The child is about to exit, so waiting is short. It has to happen here, because the
    // constructor throws and no destructor will collect the child.
    reap(true);
    std::string reason = std::strerror(failure.error);
    if (failure.stage == 'd')
        reason = "cannot enter " + options.workingDirectory + ": " + reason;
    else if (failure.stage == 't')
        reason = "the pty cannot become its controlling terminal: " + reason;
    else if (failure.stage == 'u')
        reason = "cannot become user " + std::to_string(options.user) + ": " + reason;
    else if (failure.stage == 'l')
        reason = "cannot set its resource limits: " + reason;
    throw std::runtime_error("cannot start " + program_ + ": " + reason);
}

// Called by libvterm while it works through output. Copies the cursor and alternate-screen
// properties into the session; the return value 1 tells the library that the property was handled.
int PtySession::onTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto& session = *static_cast<PtySession*>(user);
    switch (prop) {
    case VTERM_PROP_CURSORVISIBLE: session.cursorVisible_ = value->boolean != 0; break;
    case VTERM_PROP_CURSORBLINK: session.cursorBlinking_ = value->boolean != 0; break;
    case VTERM_PROP_ALTSCREEN: session.alternateScreen_ = value->boolean != 0; break;
    case VTERM_PROP_CURSORSHAPE:
        session.cursorShape_ = value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE ? CursorShape::Underline
                               : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorShape::Bar
                                                                                  : CursorShape::Block;
        break;
    default: break;
    }
    return 1;
}

int PtySession::onBell(void* user) {
    ++static_cast<PtySession*>(user)->bells_;
    return 1;
}

// Only collects the bytes. It can run in the middle of vterm_input_write, when the program asks
// the terminal a question, so the sending is left to flushEncoderOutput.
void PtySession::onOutput(const char* bytes, size_t length, void* user) {
    static_cast<PtySession*>(user)->encoderOutput_.append(bytes, length);
}

// Takes in what is ready on the master and the stdout pipe without waiting, and returns whether
// anything came. It does not collect the exit status or send the emulator's replies; pump adds
// those.
bool PtySession::readAvailable() {
    bool got = false;
    char buffer[16384];
    std::size_t taken = 0;
    while (masterOpen_ && taken < pumpLimit) {
        ssize_t n = read(master_.get(), buffer, sizeof buffer);
        if (n > 0) {
            // The emulator is set to UTF-8, so output in another character set is converted before
            // it goes in.
            if (characterSet_) {
                const std::string shown = characterSet_->toUtf8({buffer, static_cast<std::size_t>(n)});
                vterm_input_write(vterm_.get(), shown.data(), shown.size());
            } else {
                vterm_input_write(vterm_.get(), buffer, static_cast<size_t>(n));
            }
            taken += static_cast<std::size_t>(n);
            got = true;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            break;
        } else {
            masterOpen_ = false;  // EIO: every slave descriptor is closed
        }
    }
    // The count starts again, so a flood on the terminal does not use up the share of the pipe.
    taken = 0;
    while (stdoutPipe_.valid() && taken < pumpLimit) {
        ssize_t n = read(stdoutPipe_.get(), buffer, sizeof buffer);
        if (n > 0) {
            stdout_.append(buffer, static_cast<size_t>(n));
            taken += static_cast<std::size_t>(n);
            got = true;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            break;
        } else {
            // End of file or an error. Resetting the descriptor takes the pipe out of later polls,
            // which would otherwise return at once every time.
            stdoutPipe_.reset();
        }
    }
    return got;
}

// Sleeps until output arrives, writableFd accepts data or the time is up. With no descriptor left
// to watch, poll simply sleeps, so waiting loops keep their pace after the terminal has closed. An
// interrupted poll returns early, which the calling loops tolerate.
void PtySession::awaitOutput(std::chrono::milliseconds wait, int writableFd) {
    pollfd fds[3];
    nfds_t count = 0;
    if (writableFd >= 0) fds[count++] = {writableFd, POLLOUT, 0};
    if (masterOpen_) fds[count++] = {master_.get(), POLLIN, 0};
    if (stdoutPipe_.valid()) fds[count++] = {stdoutPipe_.get(), POLLIN, 0};
    if (poll(fds, count, static_cast<int>(wait.count())) < 0 && errno != EINTR) throwErrno("poll");
}

// One step of every wait: sleep, read, collect the exit status, then send replies. The flush
// follows the read because output just taken in may have made the emulator answer.
bool PtySession::pump(std::chrono::milliseconds wait) {
    awaitOutput(wait);
    bool got = readAvailable();
    reap(false);
    flushEncoderOutput();
    return got;
}

void PtySession::drainAfterExit() {
    // The last bytes may still be on their way through the pty; once every slave descriptor
    // is closed the master reads them and then EIO. A descendant that keeps the slave open
    // only costs the bounded wait.
    auto deadline = Clock::now() + 1s;
    // Waits in short slices and leaves early once both the terminal and the pipe have reached
    // their end.
    while ((masterOpen_ || stdoutPipe_.valid()) && Clock::now() < deadline) {
        awaitOutput(waitSlice);
        readAvailable();
    }
}

void PtySession::reap(bool block) {
    // Collects the status at most once. After that the kernel may give the pid to another process,
    // so a second waitpid must not happen.
    if (pid_ <= 0 || status_) return;
    int raw = 0;
    pid_t done;
    do {
        done = waitpid(pid_, &raw, block ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    // With WNOHANG, 0 means the program still runs; status_ then stays empty for a later call.
    if (done != pid_) return;
    status_ = WIFSIGNALED(raw) ? ExitStatus::killedBy(WTERMSIG(raw))
                               : ExitStatus::exited(WEXITSTATUS(raw));
}

void PtySession::flushEncoderOutput() {
    // A loop, because writeAll reads output while it waits, and that output can make the emulator
    // append further replies.
    while (!encoderOutput_.empty()) {
        std::string bytes = std::move(encoderOutput_);
        // A moved-from string has an unspecified value, so it is emptied explicitly before new
        // bytes are appended.
        encoderOutput_.clear();
        if (characterSet_) bytes = characterSet_->fromUtf8(bytes);
        writeAll(master_.get(), bytes, "the program to read its terminal");
    }
}

// Writes all bytes, or stops early when the reader has gone or the program has ended; neither case
// is reported to the caller. Throws PtyTimeout if the program takes nothing more before the
// default timeout.
void PtySession::writeAll(int fd, std::string_view bytes, std::string_view what) {
    // A pipe whose reader has gone raises SIGPIPE: hold it back and discard it, so the
    // test process lives on.
    sigset_t pipeSignal;
    sigset_t previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    // Takes any pending SIGPIPE off the queue before the old mask returns; unblocking first would
    // deliver it.
    auto restore = [&] {
        timespec zero{};
        while (sigtimedwait(&pipeSignal, nullptr, &zero) == SIGPIPE) {}
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    };

    auto deadline = Clock::now() + defaultTimeout_;
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) break;  // EIO, EPIPE: the reader has gone
        if (status_) break;
        if (Clock::now() >= deadline) {
            // timedOut leaves by an exception, so the signal mask has to be restored before the
            // call.
            restore();
            timedOut(what, defaultTimeout_, std::source_location::current());
        }
        // Output is read while waiting for room. A program blocked on writing its own output would
        // otherwise never get to its input, and both sides would wait for each other.
        awaitOutput(waitSlice, fd);
        readAvailable();
    }
    restore();
}

void PtySession::key(VTermKey key, VTermModifier modifiers) {
    // The bytes for a key depend on modes the program has set, such as application cursor keys, so
    // this comes before the encoding.
    drainNow();
    vterm_keyboard_key(vterm_.get(), key, modifiers);
    flushEncoderOutput();
}

void PtySession::functionKey(int number, VTermModifier modifiers) {
    key(static_cast<VTermKey>(VTERM_KEY_FUNCTION(number)), modifiers);
}

void PtySession::unichar(char32_t character, VTermModifier modifiers) {
    drainNow();
    vterm_keyboard_unichar(vterm_.get(), character, modifiers);
    flushEncoderOutput();
}

void PtySession::typeText(std::string_view utf8) {
    // Decoding comes first, so malformed text throws before a single character is sent.
    std::u32string characters = decodeUtf8(utf8);
    drainNow();
    for (char32_t c : characters) vterm_keyboard_unichar(vterm_.get(), c, VTERM_MOD_NONE);
    flushEncoderOutput();
}

void PtySession::typeLine(std::string_view utf8) {
    typeText(utf8);
    key(VTERM_KEY_ENTER);
}

// Sends the bytes as they are, past both the keyboard encoder and the character set conversion.
void PtySession::typeRaw(std::string_view bytes) {
    drainNow();
    writeAll(master_.get(), bytes, "the program to read its terminal");
}

void PtySession::writeStdin(std::string_view bytes) {
    if (!stdinPipe_.valid()) throw std::logic_error("writeStdin: standard input is not a pipe of the session");
    writeAll(stdinPipe_.get(), bytes, "the program to read its standard input");
}

// The program reads end of file once it has taken what is still in the pipe. A later writeStdin
// throws std::logic_error.
void PtySession::closeStdin() { stdinPipe_.reset(); }

std::string PtySession::stdoutText() {
    drainNow();
    return stdout_;
}

void PtySession::checkRow(int row) const {
    if (row < 1 || row > rows_)
        throw std::out_of_range("row " + std::to_string(row) + " is not on a screen of " +
                                std::to_string(rows_) + " rows");
}

void PtySession::checkCell(int row, int column) const {
    checkRow(row);
    if (column < 1 || column > columns_)
        throw std::out_of_range("column " + std::to_string(column) + " is not on a screen of " +
                                std::to_string(columns_) + " columns");
}

std::string PtySession::row(int row, Trim trim) {
    checkRow(row);
    drainNow();
    std::string text;
    for (int column = 0; column < columns_; ++column) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row - 1, column}, &cell);
        // The glyph was already added from its left cell, so a row with wide glyphs has fewer
        // characters than the screen has columns.
        if (cell.chars[0] == static_cast<uint32_t>(-1)) continue;  // right half of a wide glyph
        if (cell.chars[0] == 0) {
            text += ' ';
            continue;
        }
        // The first entry is the base character, and combining marks follow it up to a zero or the
        // cell's limit.
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
            appendUtf8(text, cell.chars[i]);
    }
    return trim == Trim::TrailingBlanks ? trimTrailingBlanks(std::move(text)) : text;
}

std::string PtySession::screenText() {
    std::string text;
    for (int r = 1; r <= rows_; ++r) {
        if (r > 1) text += '\n';
        text += row(r);
    }
    return text;
}

ScreenCell PtySession::cell(int row, int column) {
    checkCell(row, column);
    drainNow();
    VTermScreenCell raw{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw);
    ScreenCell cell;
    // An unwritten cell reads as a blank and the right half of a wide glyph as U+0000. Only the
    // base character is returned, without combining marks.
    cell.glyph = raw.chars[0] == 0 ? U' '
                 : raw.chars[0] == static_cast<uint32_t>(-1) ? U'\0'
                                                              : static_cast<char32_t>(raw.chars[0]);
    cell.fg = toScreenColour(screen_, raw.fg, true);
    cell.bg = toScreenColour(screen_, raw.bg, false);
    cell.blink = raw.attrs.blink != 0;
    cell.bold = raw.attrs.bold != 0;
    cell.underline = raw.attrs.underline != 0;
    cell.reverse = raw.attrs.reverse != 0;
    return cell;
}

CursorState PtySession::cursor() {
    drainNow();
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_.get()), &position);
    return {position.row + 1, position.col + 1, cursorVisible_, cursorShape_, cursorBlinking_};
}

int PtySession::bells() {
    drainNow();
    return bells_;
}

bool PtySession::alternateScreen() {
    drainNow();
    return alternateScreen_;
}

// Describes the screen for failure messages, leaving out the blank rows at the bottom. On 24 rows
// with the last text on row 3 it prints rows 1 to 3 and then "(rows 4 to 24 blank)".
std::string PtySession::dump() {
    CursorState c = cursor();
    std::ostringstream out;
    out << "screen " << columns_ << " x " << rows_ << ", cursor at row " << c.row << ", column "
        << c.column << ", " << (c.visible ? "visible" : "hidden") << ", " << c.shape
        << (c.blinking ? " (blinking)" : "") << (alternateScreen_ ? ", alternate screen" : "")
        << ":\n";
    int lastWritten = rows_;
    while (lastWritten > 0 && row(lastWritten).empty()) --lastWritten;
    for (int r = 1; r <= lastWritten; ++r) {
        // The width applies to the next output only, so it is set anew for each row number.
        out.width(3);
        out << r << " |" << row(r) << "\n";
    }
    if (lastWritten < rows_) out << "    (rows " << lastWritten + 1 << " to " << rows_ << " blank)\n";
    if (!stdout_.empty()) out << "standard output so far:\n" << stdout_ << "\n";
    return out.str();
}

// Throws PtyTimeout with the waiting place, the program's state and a screen dump, and so does not
// return to its caller.
void PtySession::timedOut(std::string_view what, std::chrono::milliseconds after,
                          std::source_location where) {
    std::ostringstream message;
    message << std::filesystem::path(where.file_name()).filename().string() << ":" << where.line()
            << ": timed out after " << after.count() << " ms waiting for " << what << "\n"
            << "program " << program_ << ": ";
    if (status_) message << *status_ << "\n";
    else message << "running\n";
    message << dump();
    throw PtyTimeout(message.str());
}

// Pumps until the condition holds or time runs out. The condition is tested before the deadline,
// so even a zero timeout gives it one try.
bool PtySession::tryWaitUntil(const std::function<bool()>& condition, Timeout timeout) {
    auto deadline = Clock::now() + durationOf(timeout);
    drainNow();
    while (!condition()) {
        if (Clock::now() >= deadline) return false;
        // Never sleeps past the deadline: with 4 ms left the slice is 4 ms, not 10.
        pump(std::min<std::chrono::milliseconds>(waitSlice,
                                                 std::chrono::milliseconds(millisecondsUntil(deadline))));
    }
    return true;
}

void PtySession::waitUntil(const std::function<bool()>& condition, std::string_view what,
                           Timeout timeout, std::source_location where) {
    if (!tryWaitUntil(condition, timeout)) timedOut(what, durationOf(timeout), where);
}

// Rows are joined by newlines in the searched text, so words that wrap from one row to the next do
// not match unless the text contains the line break.
void PtySession::waitForText(std::string_view text, Timeout timeout, std::source_location where) {
    waitUntil([&] { return screenText().find(text) != std::string::npos; },
              "the text " + quoted(text), timeout, where);
}

void PtySession::waitForTextOnRow(int row, std::string_view text, Timeout timeout,
                                  std::source_location where) {
    // Checked up front, so a wrong row number throws before any waiting begins.
    checkRow(row);
    waitUntil([&] { return this->row(row).find(text) != std::string::npos; },
              "the text " + quoted(text) + " on row " + std::to_string(row), timeout, where);
}

void PtySession::waitForRow(int row, std::string_view text, Timeout timeout,
                            std::source_location where) {
    checkRow(row);
    waitUntil([&] { return this->row(row) == text; },
              "row " + std::to_string(row) + " to read " + quoted(text), timeout, where);
}

void PtySession::waitForStdout(std::string_view text, Timeout timeout, std::source_location where) {
    // Reads stdout_ directly; the pumping in tryWaitUntil keeps it filled.
    waitUntil([&] { return stdout_.find(text) != std::string::npos; },
              quoted(text) + " on standard output", timeout, where);
}

// Returns once no output, on the terminal or the stdout pipe, has come for the given time. With a
// quiet of 50 ms and a last output after 30 ms, it returns at about 80 ms.
void PtySession::settle(std::chrono::milliseconds quiet, Timeout timeout, std::source_location where) {
    auto deadline = Clock::now() + durationOf(timeout);
    auto lastOutput = Clock::now();
    while (Clock::now() - lastOutput < quiet) {
        if (Clock::now() >= deadline)
            timedOut("a quiet of " + std::to_string(quiet.count()) + " ms", durationOf(timeout), where);
        if (pump(waitSlice)) lastOutput = Clock::now();
    }
}

// Lets time pass while still reading, so the program is not held up by a full terminal buffer.
void PtySession::idle(std::chrono::milliseconds duration) {
    auto end = Clock::now() + duration;
    while (Clock::now() < end)
        pump(std::min<std::chrono::milliseconds>(waitSlice,
                                                 std::chrono::milliseconds(millisecondsUntil(end))));
}

bool PtySession::running() {
    drainNow();
    return !status_;
}

void PtySession::sendSignal(int signal) {
    // A collected pid may belong to another process by now, so the signal is refused. Unlike stop,
    // this signals the program alone and not its group.
    if (status_) {
        std::ostringstream message;
        message << "sendSignal: the program has already ended (" << *status_ << ")";
        throw std::logic_error(message.str());
    }
    if (kill(pid_, signal) != 0) throwErrno("kill");
}

ExitStatus PtySession::waitExit(Timeout timeout, std::source_location where) {
    waitUntil([&] { return status_.has_value(); }, "the program to end", timeout, where);
    // The program can end before its last bytes have been read; taking them in here lets the test
    // look at the final screen straight away.
    drainAfterExit();
    return *status_;
}

// Asks with SIGTERM, waits out the grace time, then kills. If the program has already ended it
// sends nothing and returns the stored status, so repeated calls, including the one from the
// destructor, are harmless.
ExitStatus PtySession::stop(std::chrono::milliseconds grace) {
    if (!status_) {
        if (kill(-pid_, SIGTERM) != 0) kill(pid_, SIGTERM);
        if (!tryWaitUntil([&] { return status_.has_value(); }, grace)) {
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
            reap(true);
        }
    }
    drainAfterExit();
    return *status_;
}

void PtySession::resize(int rows, int columns) {
    // Output written for the old size is taken in before the emulator changes.
    drainNow();
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(vterm_.get(), rows, columns);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    // The kernel sends SIGWINCH to the terminal's foreground group when the size changes. The
    // emulator already has the new size by then, so the redraw lands on the right screen.
    if (ioctl(master_.get(), TIOCSWINSZ, &size) != 0) throwErrno("TIOCSWINSZ");
}

TerminalModes PtySession::terminalModes() {
    TerminalModes modes;
    // On Linux the master reports the settings of the slave, so the modes can still be asked for
    // after the session has closed its own slave descriptor.
    if (tcgetattr(master_.get(), &modes.modes) != 0) throwErrno("tcgetattr on the pty master");
    return modes;
}

} // namespace qts::test
