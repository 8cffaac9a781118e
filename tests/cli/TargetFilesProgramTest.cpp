// The built program's output files: how -o and -i make, name and put in place the result,
// whatever stops them, whatever the limits they run under, whatever kind of target it is.
#include "cli/CliRun.h"
#include "support/FileBytes.h"
#include "support/IconvOracle.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qts {
namespace {

namespace fs = std::filesystem;
using test::CliRun;
using test::readFile;
using test::runCli;
using test::writeFile;

// Runs the program on `args`, standard input empty.
CliRun runOn(std::vector<std::string> args) {
    return runCli({.args = std::move(args), .input = "", .inputFromPipe = false, .fileSizeLimit = 0});
}

std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// CP866 text of `size` bytes and its UTF-8 form: lines of Russian letters.
struct Text {
    std::string cp866;
    std::string utf8;
};

Text russianText(std::size_t size) {
    Text text;
    for (std::size_t i = 0; text.cp866.size() < size; ++i) {
        if (i % 64 == 63) {
            text.cp866 += '\n';
            text.utf8 += '\n';
            continue;
        }
        const unsigned letter = static_cast<unsigned>(i % 32); // А..Я are 80h..9Fh in CP866
        text.cp866 += static_cast<char>(0x80 + letter);
        const char32_t c = U'\u0410' + letter;
        text.utf8 += static_cast<char>(0xC0 | (c >> 6));
        text.utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
    return text;
}

constexpr bool sanitized =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif

// With little or no room for more threads (a limit on memory, or on the user's processes),
// an input of many blocks converts as iconv converts it under the same limit, on the
// workers that could start (those without room for their buffers end) or on the main flow,
// and leaves no file of its own behind: as a pipe, in ranges between single-byte pages, in
// order into UTF-8.
TEST(TargetFilesProgram, LittleOrNoRoomForThreadsConvertsAsIconvDoes) {
    const bool root = ::geteuid() == 0;
    const Text text = russianText(6 << 20);
    struct Limit {
        const char* what;
        std::vector<std::pair<int, std::uint64_t>> limits;
        uid_t user;
        bool possible;
    };
    // A sanitizer's shadow memory alone is more than the memory limits allow. The plain user
    // is one that no other process has, so that this one is its only process. Just above
    // 20000 KiB some workers start and there is no room for all their buffers.
    const std::vector<Limit> limits = {
        {"20000 KiB of address space", {{RLIMIT_AS, 20000 << 10}}, 0, !sanitized},
        {"20500 KiB of address space", {{RLIMIT_AS, 20500 << 10}}, 0, !sanitized},
        {"21000 KiB of address space", {{RLIMIT_AS, 21000 << 10}}, 0, !sanitized},
        {"24000 KiB of address space", {{RLIMIT_AS, 24000 << 10}}, 0, !sanitized},
        {"one process of a plain user", {{RLIMIT_NPROC, 1}}, 64999, root},
    };
    const struct {
        const char* to;
        const char* iconvName;
    } conversions[] = {{"utf-8", "UTF-8"}, {"cp1251", "CP1251"}};
    // The leak checker needs a thread of its own at the end, which the limits refuse.
    const std::vector<std::string> environment = {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"};
    bool allPossible = true;
    for (const Limit& limit : limits) {
        if (!limit.possible) {
            allPossible = false;
            continue;
        }
        for (const auto& conversion : conversions) {
            IconvOracle oracle("CP866", conversion.iconvName);
            const IconvOracle::Result expected = oracle.convert(
                {reinterpret_cast<const std::uint8_t*>(text.cp866.data()), text.cp866.size()});
            ASSERT_TRUE(expected.converted);
            const std::string iconvBytes(expected.bytes.begin(), expected.bytes.end());
            for (const char* destination : {"-o", "-i", ">"}) {
                SCOPED_TRACE(std::string(limit.what) + ", " + conversion.to + ", " + destination);
                test::TemporaryFolder folder;
                fs::permissions(folder.path(), fs::perms::all);
                const std::string input = folder / "in.txt", output = folder / "out.txt";
                writeFile(input, text.cp866);
                fs::permissions(input, fs::perms(0666));
                std::vector<std::string> args = {"-f", "cp866", "-t", conversion.to};
                if (std::string(destination) == "-o") args.insert(args.end(), {"-o", output});
                if (std::string(destination) == "-i") args.push_back("-i");
                args.push_back(input);
                const CliRun run = runCli({.args = args, .input = "", .inputFromPipe = false,
                                           .fileSizeLimit = 0, .asNobody = false,
                                           .environment = environment, .limits = limit.limits,
                                           .asUser = limit.user});
                EXPECT_TRUE(run.exited);
                EXPECT_EQ(run.status, 0) << run.err;
                EXPECT_EQ(run.err, "");
                const std::string result = std::string(destination) == "-o" ? readFile(output)
                                           : std::string(destination) == "-i" ? readFile(input)
                                                                                : run.out;
                EXPECT_TRUE(result == iconvBytes) << result.size() << " bytes";
                const std::vector<std::string> left = entriesOf(folder.path());
                EXPECT_EQ(left.size(), std::string(destination) == "-o" ? 2u : 1u);
            }
        }
    }
    if (!allPossible) GTEST_SKIP() << "a limit that this build or user cannot try";
}

// The new file the run writes, when the run has one open: a descriptor of `pid` on a file in
// `folder` other than `except`.
std::optional<std::string> openFileIn(pid_t pid, const std::string& folder, const std::string& except) {
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::string link = fs::read_symlink(fd.path(), error);
        if (!error && link.starts_with(folder + "/") && link != except) return link;
    }
    return std::nullopt;
}

// Whatever signal ends a run of -i or -o, the target is as it was (or absent, when there was
// none), and nothing of the new file is left: it has no name until it is complete. Each
// signal that can be caught says so in one line; the program dies of the signal, as the
// shell expects.
TEST(TargetFilesProgram, ASignalLeavesNeitherTheNewFileNorAHalfWrittenTarget) {
    std::string original;
    for (int i = 0; i < (64 << 20) / 2; ++i) original += "\xD0\x96";
    struct Case {
        const char* option;
        bool targetExists;
        const char* said; // after "NAME: interrupted; "
    };
    const std::vector<Case> table = {
        {"-i", true, "left as it was"},
        {"-o", true, "left as it was"},
        {"-o", false, "not created"},
    };
    const std::vector<int> signals = {SIGTERM, SIGINT,  SIGHUP,  SIGQUIT,     SIGUSR1,
                                      SIGUSR2, SIGALRM, SIGPIPE, SIGRTMIN + 3, SIGKILL};
    // The program inherits what the test ignores (it keeps what its caller ignores).
    const auto pipeBefore = std::signal(SIGPIPE, SIG_DFL);
    for (const Case& c : table) {
        for (const int signal : signals) {
            const std::string where = std::string(c.option) + ", signal " + std::to_string(signal);
            SCOPED_TRACE(where);
            // A run that ends before the signal tests nothing: it is stopped while its new file
            // is open and signalled only then; one that was past that is tried again.
            bool caught = false;
            for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
                test::TemporaryFolder folder;
                fs::create_directory(folder / "target");
                const std::string source = folder / "big.txt";
                const bool inPlace = std::string(c.option) == "-i";
                const std::string target =
                    inPlace ? folder / "target/big.txt" : folder / "target/out.txt";
                const std::string before = inPlace ? original : "old";
                if (c.targetExists) writeFile(target, before);
                if (!inPlace) writeFile(source, original);
                std::vector<std::string> args = {"-f", "utf-8", "-t", "cp866", c.option, target};
                if (!inPlace) args.push_back(source);
                const std::vector<std::string> entriesBefore = entriesOf(folder / "target");
                const auto started = test::startCli(args, folder / "err.txt");
                std::optional<std::string> written;
                for (int i = 0; i < 20000 && !written; ++i) {
                    written = openFileIn(started.pid, folder / "target", target);
                    if (!written) ::usleep(100);
                }
                ASSERT_TRUE(written) << "the run wrote no new file";
                ::kill(started.pid, SIGSTOP);
                // Waited for without reaping, so that finishCli still finds a run that ended.
                siginfo_t state{};
                const bool held =
                    ::waitid(P_PID, static_cast<id_t>(started.pid), &state,
                             WSTOPPED | WEXITED | WNOWAIT) == 0 &&
                    state.si_code == CLD_STOPPED;
                // The new file gets its name only as the run commits it, with the signals
                // held: a run stopped there is past the point as well. A new file with a name
                // from the start would leave no run under way at all.
                const bool underWay = held &&
                                      openFileIn(started.pid, folder / "target", target).has_value() &&
                                      entriesOf(folder / "target") == entriesBefore;
                if (underWay) ::kill(started.pid, signal);
                if (held) ::kill(started.pid, SIGCONT);
                const CliRun run = test::finishCli(started);
                if (!underWay) continue;
                caught = true;
                EXPECT_EQ(run.status, signal);
                EXPECT_EQ(fs::exists(target), c.targetExists);
                if (c.targetExists) {
                    EXPECT_TRUE(readFile(target) == before);
                }
                EXPECT_EQ(entriesOf(folder / "target"), entriesBefore);
                EXPECT_EQ(run.err, signal == SIGKILL
                                       ? ""
                                       : "qts-decoder: " + target + ": interrupted; " + c.said +
                                             "\n");
            }
            EXPECT_TRUE(caught) << "no run was still under way when the signal came";
        }
    }
    std::signal(SIGPIPE, pipeBefore);
}

// -o on a symbolic link writes through it, as a shell's `>` does, also when the file it
// names does not exist yet: that file is made, and the link stays a link.
TEST(TargetFilesProgram, AnOutputThatIsALinkToNothingCreatesTheFileItNames) {
    struct Case {
        const char* link;
        const char* pointsTo; // as the link holds it
        const char* made;     // the file that receives the result, in the folder
    };
    const std::vector<Case> table = {
        {"dangling", "named.txt", "named.txt"},
        {"into", "sub/deeper.txt", "sub/deeper.txt"},
        {"chain", "dangling", "named.txt"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.link);
        test::TemporaryFolder folder;
        fs::create_directory(folder / "sub");
        fs::create_symlink("named.txt", folder / "dangling");
        if (std::string(c.link) != "dangling") fs::create_symlink(c.pointsTo, folder / c.link);
        const std::string input = folder / "in.txt";
        writeFile(input, "\x80\x81");
        const CliRun run =
            runOn({"-f", "cp866", "-t", "utf-8", "-o", folder / c.link, input});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(fs::is_symlink(folder / c.link));
        EXPECT_EQ(fs::read_symlink(folder / c.link), c.pointsTo);
        EXPECT_EQ(readFile(folder / c.made), "\u0410\u0411");
    }
}

// A folder the user may not write, holding a file the user may: -o and -i write it over in
// place, as cp and a shell's redirection do; the result is made whole in the temporary folder
// first, so that a failure there leaves the target as it was. Run as root, the program is
// run as nobody to see it.
TEST(TargetFilesProgram, AWritableFileInAFolderTheUserMayNotWriteIsWrittenOver) {
    if (::geteuid() != 0) GTEST_SKIP() << "not run as root: the folder would be the user's";
    test::TemporaryFolder folder;
    const std::string spool = folder / "spool";
    fs::create_directory(spool);
    fs::permissions(folder.path(), fs::perms(0755));
    fs::permissions(spool, fs::perms::all);
    const std::string input = folder / "in.txt", target = folder / "rod/out";
    fs::create_directory(folder / "rod");
    const Text text = russianText(1 << 20);
    writeFile(input, text.cp866);
    struct Case {
        std::vector<std::string> args;
        std::uint64_t fileSizeLimit;
        int status;
        std::string err;
        std::string result;
    };
    const std::vector<Case> table = {
        {{"-f", "cp866", "-t", "utf-8", "-o", target, input}, 0, 0, "", text.utf8},
        {{"-f", "utf-8", "-t", "cp866", "-i", target}, 0, 0, "", text.cp866},
        // The temporary folder is full: the target is as it was, and the message says where.
        {{"-f", "cp866", "-t", "utf-8", "-o", target, input}, 64 << 10, 61,
         "qts-decoder: " + target + ": cannot write a temporary file in " + spool +
             ": File too large\nqts-decoder: " + target + ": left as it was\n",
         text.cp866},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.args[4]);
        fs::permissions(folder / "rod", fs::perms::all);
        if (c.args[4] == "-o" && c.status == 0) writeFile(target, "old");
        ASSERT_EQ(::chown(target.c_str(), test::nobodyUser, test::nobodyGroup), 0);
        fs::permissions(target, fs::perms(0640));
        fs::permissions(folder / "rod", fs::perms(0555));
        struct stat before {}, after {};
        ASSERT_EQ(::stat(target.c_str(), &before), 0);
        const CliRun run = runCli({.args = c.args, .input = "", .inputFromPipe = false,
                                   .fileSizeLimit = c.fileSizeLimit, .asNobody = true,
                                   .environment = {"TMPDIR=" + spool}});
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.err, c.err);
        EXPECT_TRUE(readFile(target) == c.result) << readFile(target).size() << " bytes";
        ASSERT_EQ(::stat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(entriesOf(folder / "rod"), std::vector<std::string>{"out"});
        EXPECT_TRUE(entriesOf(spool).empty());
    }
}

// A failure names the file it happened to: the temporary file in TMPDIR that --strict
// spools a pipe into, the folder a new file could not be made in; and a failed -i says what
// became of its file.
TEST(TargetFilesProgram, AFailureNamesTheFileItHappenedTo) {
    test::TemporaryFolder folder;
    const std::string text(1 << 20, '\x80');
    const CliRun spooled = runCli({.args = {"--strict", "-f", "cp866", "-t", "utf-8"},
                                   .input = text, .inputFromPipe = true,
                                   .fileSizeLimit = 64 << 10, .asNobody = false,
                                   .environment = {"TMPDIR=" + folder.path().string()}});
    EXPECT_EQ(spooled.status, 61);
    EXPECT_EQ(spooled.out, "");
    EXPECT_EQ(spooled.err, "qts-decoder: (standard input): cannot write a temporary file in " +
                               folder.path().string() + ": File too large\n");

    // Root may write /proc/self/status, but no file can be made beside it.
    if (::geteuid() == 0) {
        const CliRun proc = runOn({"-f", "cp866", "-t", "utf-8", "-i", "/proc/self/status"});
        EXPECT_EQ(proc.status, 76) << proc.err;
        EXPECT_TRUE(proc.err.starts_with(
            "qts-decoder: /proc/self/status: cannot create a temporary file in /proc/self/: "))
            << proc.err;
        EXPECT_TRUE(proc.err.ends_with("\nqts-decoder: /proc/self/status: left as it was\n"))
            << proc.err;
    }
}

// Holes of a sparse input stay holes of the result, through -o and -i, and the bytes are
// those of the file read whole; a character a hole cuts is invalid there, as read whole.
TEST(TargetFilesProgram, HolesOfTheInputStayHolesOfTheResult) {
    constexpr off_t size = 32 << 20;
    struct Piece {
        off_t at;
        std::string bytes;
    };
    struct Case {
        const char* from;
        const char* to;
        const char* option;
        std::vector<Piece> pieces;
        int status;
    };
    const std::vector<Case> table = {
        {"cp866", "utf-8", "-o", {{0, "\x80\x81"}, {12 << 20, "\x82\n"}, {size - 4, "end"}}, 0},
        {"utf-8", "cp866", "-i", {{8 << 20, "\xD0\x90"}, {20 << 20, "x"}}, 0},
        {"cp866", "koi8-r", "-i", {{1 << 20, "\x80"}}, 0},
        // A character cut by a hole.
        {"utf-8", "cp866", "-o", {{(8 << 20) - 1, "\xD0"}}, 81},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to + " " + c.option);
        test::TemporaryFolder folder;
        const std::string input = folder / "sparse.txt", output = folder / "out.txt";
        {
            const int fd = ::open(input.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            for (const Piece& piece : c.pieces)
                ASSERT_EQ(::pwrite(fd, piece.bytes.data(), piece.bytes.size(), piece.at),
                          static_cast<ssize_t>(piece.bytes.size()));
            ASSERT_EQ(::ftruncate(fd, size), 0);
            ::close(fd);
        }
        // What the whole file gives, read without holes through a pipe.
        const CliRun whole = runCli({.args = {"-f", c.from, "-t", c.to}, .input = readFile(input),
                                     .inputFromPipe = true, .fileSizeLimit = 0});
        ASSERT_EQ(whole.status, c.status) << whole.err;
        const bool inPlace = std::string(c.option) == "-i";
        std::vector<std::string> args = {"-f", c.from, "-t", c.to};
        if (inPlace) args.insert(args.end(), {"-i", input});
        else args.insert(args.end(), {"-o", output, input});
        const CliRun run = runOn(args);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status != 0) {
            EXPECT_TRUE(run.err.starts_with("qts-decoder: " + input + ": line 1, column " +
                                            std::to_string(8 << 20) + ", byte offset " +
                                            std::to_string((8 << 20) - 1) + ": not valid UTF-8"))
                << run.err;
            continue;
        }
        const std::string result = inPlace ? input : output;
        EXPECT_TRUE(readFile(result) == whole.out);
        struct stat status {};
        ASSERT_EQ(::stat(result.c_str(), &status), 0);
        EXPECT_EQ(status.st_size, static_cast<off_t>(whole.out.size()));
        EXPECT_LT(status.st_blocks * 512, 1 << 20) << "the holes were written";
    }
}

} // namespace
} // namespace qts
