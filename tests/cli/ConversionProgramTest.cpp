// The built program converting through files and pipes, with glibc's iconv as the oracle.
#include "cli/CliRun.h"
#include "support/FileBytes.h"
#include "support/IconvOracle.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <array>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace qts {
namespace {

using test::CliOptions;
using test::CliRun;
using test::readFile;
using test::runCli;
using test::writeFile;

struct Page {
    const char* option;  // as the program takes it
    const char* iconvName;
};

constexpr std::array<Page, 10> pages{{
    {"cp866", "CP866"},
    {"cp1251", "CP1251"},
    {"koi8-r", "KOI8-R"},
    {"KOI8U", "KOI8-U"},
    {"koi8-ru", "KOI8-RU"},
    {"cyrillic", "ISO-8859-5"},
    {"x-mac-cyrillic", "MAC-CYRILLIC"},
    {"ibm1125", "CP1125"},
    {"cp855", "CP855"},
    {"utf-8", "UTF-8"},
}};

// What iconv makes of `text`, or nothing where it refuses any of it.
std::optional<std::string> iconvConvert(const std::string& text, const char* from, const char* to) {
    return IconvOracle(from, to).convertText(text);
}

CliRun convert(const char* from, const char* to, const std::string& input,
               std::vector<std::string> more = {}) {
    CliOptions options{.args = {"-f", from, "-t", to}, .input = input, .inputFromPipe = false,
                       .fileSizeLimit = 0};
    options.args.insert(options.args.end(), more.begin(), more.end());
    return runCli(options);
}

// Every character of a single-byte page, one at a time, into every other page: what iconv
// converts is converted the same; what the target lacks becomes a printable look-alike (between single-byte
// pages exactly one byte, so lengths never change).
TEST(ConversionProgram, EveryByteOfEachPageAgreesWithIconv) {
    for (const Page& from : pages) {
        if (std::string_view(from.option) == "utf-8") continue;
        std::string all(256, '\0');
        for (int b = 0; b < 256; ++b) all[b] = static_cast<char>(b);
        for (const Page& to : pages) {
            if (std::string_view(to.option) == "utf-8") {
                // To UTF-8 every byte iconv takes gives iconv's characters, all in one run.
                std::string defined;
                for (char c : all)
                    if (iconvConvert(std::string(1, c), from.iconvName, "UTF-8")) defined += c;
                const CliRun run = convert(from.option, to.option, defined);
                EXPECT_EQ(run.status, 0) << from.option << run.err;
                EXPECT_EQ(run.out, iconvConvert(defined, from.iconvName, "UTF-8")) << from.option;
                continue;
            }
            const CliRun run = convert(from.option, to.option, all);
            EXPECT_EQ(run.status, 0) << from.option << " -> " << to.option << run.err;
            ASSERT_EQ(run.out.size(), 256u) << from.option << " -> " << to.option;
            for (int b = 0; b < 256; ++b) {
                const std::string byte(1, static_cast<char>(b));
                const auto expected = iconvConvert(byte, from.iconvName, to.iconvName);
                const std::string got = run.out.substr(static_cast<std::size_t>(b), 1);
                if (expected) {
                    EXPECT_EQ(got, *expected) << from.option << " -> " << to.option << " byte " << b;
                } else {
                    // A look-alike: printable, never a control byte.
                    EXPECT_GE(static_cast<unsigned char>(got[0]), 0x20)
                        << from.option << " -> " << to.option << " byte " << b;
                }
            }
        }
    }
}

// Every character of each page, as UTF-8, back into each page, one character a line.
TEST(ConversionProgram, EveryCharacterFromUtf8AgreesWithIconv) {
    for (const Page& source : pages) {
        if (std::string_view(source.option) == "utf-8") continue;
        std::vector<std::string> characters;
        for (int b = 0; b < 256; ++b)
            if (b != '\n')
                if (auto c = iconvConvert(std::string(1, static_cast<char>(b)), source.iconvName, "UTF-8"))
                    characters.push_back(*c);
        std::string text;
        for (const auto& c : characters) text += c + "\n";
        for (const Page& to : pages) {
            const CliRun run = convert("utf-8", to.option, text);
            EXPECT_EQ(run.status, 0) << to.option << run.err;
            if (const auto whole = iconvConvert(text, "UTF-8", to.iconvName)) {
                EXPECT_EQ(run.out, *whole) << source.option << " -> " << to.option;
                EXPECT_EQ(run.err, "") << to.option;
                continue;
            }
            // Line by line: iconv's bytes where it has the character, else a look-alike of
            // printable bytes (nothing for an invisible character), each one counted.
            std::vector<std::string> lines;
            std::istringstream out(run.out);
            for (std::string line; std::getline(out, line);) lines.push_back(line);
            ASSERT_EQ(lines.size(), characters.size()) << source.option << " -> " << to.option;
            std::size_t lookAlikes = 0;
            for (std::size_t i = 0; i < characters.size(); ++i) {
                if (const auto one = iconvConvert(characters[i], "UTF-8", to.iconvName)) {
                    EXPECT_EQ(lines[i], *one) << source.option << " -> " << to.option << ": " << characters[i];
                    continue;
                }
                ++lookAlikes;
                for (const char c : lines[i])
                    EXPECT_GE(static_cast<unsigned char>(c), 0x20) << characters[i] << " -> " << lines[i];
            }
            EXPECT_GT(lookAlikes, 0u);
            EXPECT_NE(run.err.find(std::to_string(lookAlikes) + " character"), std::string::npos)
                << lookAlikes << ": " << run.err;
        }
    }
}

struct LookAlike {
    const char* from;
    const char* to;
    std::string input;
    std::string output;
};

TEST(ConversionProgram, ACharacterTheTargetLacksBecomesItsLookAlike) {
    const std::vector<LookAlike> table = {
        {"utf-8", "cp866", "\u00AB\u0427\u00BB", "\"\x97\""},          // «Ч»
        {"utf-8", "cp1251", "\u2014 \u2026", "\x97 \x85"},             // both in CP1251
        {"utf-8", "cp866", "\u2014 \u2026", "- ..."},                  // neither in CP866
        {"utf-8", "koi8-r", "\u2116 5", "No. 5"},                      // № lacks in KOI8-R
        {"cp866", "cp1251", "\xDA\xC4\xBF\xB3\xC0\xC4\xD9", "+-+|+-+"}, // ┌─┐│└─┘
        {"cp866", "koi8-r", "\xDA\xC4\xBF", "\x82\x80\x83"},           // both have box drawing
        {"cp1251", "cp866", "\xAB\xD7\xE0\xE9\xEA\xE0\xBB \x97 \xB9 5",
         "\"\x97\xA0\xA9\xAA\xA0\" - \xFC 5"},                         // «Чайка» — № 5
        {"cp1251", "koi8-r", "\xA0", "\x9A"},                          // no-break space
    };
    for (const LookAlike& c : table) {
        const CliRun run = convert(c.from, c.to, c.input);
        EXPECT_EQ(run.status, 0) << c.from << " -> " << c.to;
        EXPECT_EQ(run.out, c.output) << c.from << " -> " << c.to << ": " << c.input;
    }
    const CliRun counted = convert("cp866", "cp1251", "\xDA\xC4\xBF");
    EXPECT_EQ(counted.err, "qts-decoder: (standard input): 3 characters written as look-alikes "
                           "(--strict refuses them)\n");
}

TEST(ConversionProgram, LettersOnlyIsTheInteractiveRule) {
    // Only the letters move; box drawing keeps its byte, as F1 does.
    const CliRun run = convert("cp866", "cp1251", "\x80\xA0\xDA\xC4 ok", {"--letters"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "\xC0\xE0\xDA\xC4 ok");
    EXPECT_EQ(convert("utf-8", "cp866", "x", {"--letters"}).status, 2);
}

struct StrictCase {
    const char* from;
    const char* to;
    std::string input;
    std::string message; // after "qts-decoder: (standard input): "
};

TEST(ConversionProgram, StrictNamesTheCharacterAndItsPlaceAndWritesNothing) {
    const std::vector<StrictCase> table = {
        {"utf-8", "cp866", "ab\n\u0436\u2014d",
         "line 2, column 2, byte offset 5: U+2014 has no character in CP866"},
        {"cp866", "cp1251", "x\r\ny\n  \xDA",
         "line 3, column 3, byte offset 7: U+250C has no character in CP1251"},
        {"cp1251", "utf-8", "ok\x98", "line 1, column 3, byte offset 2: byte 98h has no character in CP1251"},
        {"koi8-r", "cp866", "\x97", "line 1, column 1, byte offset 0: U+2248 has no character in CP866"},
    };
    for (const StrictCase& c : table) {
        for (const bool pipe : {false, true}) {
            CliOptions options{.args = {"--strict", "-f", c.from, "-t", c.to}, .input = c.input,
                               .inputFromPipe = pipe, .fileSizeLimit = 0};
            const CliRun run = runCli(options);
            EXPECT_EQ(run.status, 80) << c.input;
            EXPECT_EQ(run.out, "") << c.input << (pipe ? " (pipe)" : "");
            EXPECT_EQ(run.err, "qts-decoder: (standard input): " + c.message + "\n");
        }
    }
    // Its text, when it converts, is the same as without --strict.
    const CliRun fine = convert("utf-8", "cp1251", "\u0416\u2014", {"--strict"});
    EXPECT_EQ(fine.status, 0);
    EXPECT_EQ(fine.out, "\xC6\x97");
}

TEST(ConversionProgram, InvalidUtf8IsAnErrorAtItsOffset) {
    const std::vector<std::pair<std::string, std::string>> table = {
        {"ab\xFF", "line 1, column 3, byte offset 2: not valid UTF-8 (byte FFh)"},
        {"\xC3\x28", "line 1, column 1, byte offset 0: not valid UTF-8 (byte C3h)"},
        {"\xC0\xAF", "line 1, column 1, byte offset 0: not valid UTF-8 (byte C0h)"},      // overlong
        {"\xED\xA0\x80", "line 1, column 1, byte offset 0: not valid UTF-8 (byte EDh)"},  // surrogate
        {"\xF4\x90\x80\x80", "line 1, column 1, byte offset 0: not valid UTF-8 (byte F4h)"},
        {"\n\u0416\xE2\x80", "line 2, column 2, byte offset 3: not valid UTF-8 (byte E2h)"}, // cut at end
    };
    test::TemporaryFolder folder;
    for (const auto& [input, message] : table) {
        for (const char* to : {"cp866", "koi8-r", "utf-8"}) {
            const CliRun run = convert("utf-8", to, input);
            EXPECT_EQ(run.status, 81) << to;
            EXPECT_EQ(run.err, "qts-decoder: (standard input): " + message + "\n") << to;
            const std::string output = folder / "out.txt";
            const CliRun toFile = convert("utf-8", to, input, {"-o", output});
            EXPECT_EQ(toFile.status, 81);
            EXPECT_FALSE(std::filesystem::exists(output)) << "nothing written";
        }
    }
}

TEST(ConversionProgram, AByteOrderMarkIsNotCopiedIntoASingleBytePage) {
    const std::string withMark = "\xEF\xBB\xBF\u041F\u0440\u0438";
    EXPECT_EQ(convert("utf-8", "cp1251", withMark).out, "\xCF\xF0\xE8");
    EXPECT_EQ(convert("utf-8", "cp866", withMark).out, "\x8F\xE0\xA8");
    EXPECT_EQ(convert("utf-8", "utf-8", withMark).out, withMark);
    CliOptions piped{.args = {"-f", "utf8", "-t", "koi8r"}, .input = withMark, .inputFromPipe = true,
                      .fileSizeLimit = 0};
    EXPECT_EQ(runCli(piped).out, "\xF0\xD2\xC9");
}

// Characters that the ends of blocks cut in two are whole again in the output (two bytes
// first put the end of each block of a power of two inside a character).
TEST(ConversionProgram, CharactersAcrossBlocksOfUtf8StayWhole) {
    std::string text = "xy", dashed = "xy"; // — has its look-alike in CP866
    while (text.size() < 1100 * 1024) {
        text.append("\u0416\u2014\u0451 ");
        dashed.append("\u0416-\u0451 ");
    }
    EXPECT_EQ(convert("utf-8", "utf-8", text).out, text);
    CliOptions piped{.args = {"-f", "utf-8", "-t", "utf-8"}, .input = text, .inputFromPipe = true,
                      .fileSizeLimit = 0};
    const CliRun run = runCli(piped);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, text);
    EXPECT_EQ(convert("cp866", "utf-8", convert("utf-8", "cp866", text).out).out, dashed);
}

// A regular file of several blocks converts on the workers, a pipe block after block on
// one thread: the same bytes, look-alike counts and errors, wherever the output goes.
TEST(ConversionProgram, AFileOfManyBlocksConvertsAsAPipeDoes) {
    std::string dos; // letters, box drawing (look-alikes in CP1251) and lines of every length
    for (int i = 0; dos.size() < 3 * 256 * 1024 + 1001; ++i)
        dos += "\x80\xAE\xE1 \xDA\xC4\xBF " + std::string(static_cast<std::size_t>(i % 97), 'x') + "\r\n";
    const std::string utf8 = *iconvConvert(dos, "CP866", "UTF-8");
    std::string strictFault = dos;
    strictFault.insert(700001, 1, '\xB3'); // │, which CP1251 lacks, in the third block
    std::string invalidUtf8 = utf8;
    invalidUtf8.insert(900003, 1, '\xFF');
    struct Case {
        const char* from;
        const char* to;
        const std::string& input;
        std::vector<std::string> more;
        int status;
    };
    const std::vector<Case> table = {
        {"cp866", "cp1251", dos, {}, 0},
        {"cp866", "koi8-r", dos, {}, 0},
        {"cp866", "utf-8", dos, {}, 0},
        {"utf-8", "cp866", utf8, {}, 0},
        {"utf-8", "cp1251", utf8, {}, 0},
        {"cp866", "cp1251", strictFault, {"--strict"}, 80},
        {"utf-8", "koi8-r", invalidUtf8, {}, 81},
    };
    test::TemporaryFolder folder;
    for (const Case& c : table) {
        CliOptions options{.args = {"-f", c.from, "-t", c.to}, .input = c.input,
                           .inputFromPipe = true, .fileSizeLimit = 0};
        options.args.insert(options.args.end(), c.more.begin(), c.more.end());
        const CliRun piped = runCli(options);
        EXPECT_EQ(piped.status, c.status) << c.from << " -> " << c.to << ": " << piped.err;
        // Into CP1251 the box drawing becomes look-alikes, which iconv refuses.
        const bool lookAlikes = std::string(c.to) == "cp1251";
        if (c.status == 0 && !lookAlikes) {
            EXPECT_EQ(piped.out, *iconvConvert(c.input, c.from, c.to)) << c.from << " -> " << c.to;
        }
        if (c.status == 0 && lookAlikes) {
            EXPECT_NE(piped.err.find(" characters written as look-alikes"), std::string::npos);
        }
        options.inputFromPipe = false;
        const CliRun file = runCli(options);
        EXPECT_EQ(file.status, piped.status) << c.from << " -> " << c.to;
        EXPECT_EQ(file.out, piped.out) << c.from << " -> " << c.to;
        EXPECT_EQ(file.err, piped.err) << c.from << " -> " << c.to;

        const std::string named = folder / "in.txt", output = folder / "out.txt";
        writeFile(named, c.input);
        std::filesystem::remove(output);
        std::vector<std::string> args = {"-f", c.from, "-t", c.to, "-o", output, named};
        args.insert(args.end(), c.more.begin(), c.more.end());
        const CliRun toFile = runCli({.args = args, .input = "", .inputFromPipe = false,
                                      .fileSizeLimit = 0});
        EXPECT_EQ(toFile.status, c.status);
        if (c.status == 0) {
            EXPECT_EQ(readFile(output), piped.out) << c.from << " -> " << c.to;
            // Room asked for ahead of a result of unknown length is given back at its end.
            struct stat status {};
            ASSERT_EQ(::stat(output.c_str(), &status), 0);
            EXPECT_LE(status.st_blocks * 512, status.st_size + 64 * 1024) << c.from << " -> " << c.to;
        } else {
            EXPECT_FALSE(std::filesystem::exists(output));
        }
    }
}

// Between single-byte pages a large file goes in parts converted side by side into a
// regular output: the result, a fault in a later part and a write that fails part way are
// all as they are when the same input comes through a pipe, one block after the other.
TEST(ConversionProgram, AFileOfManyPartsConvertsAsAPipeDoes) {
    std::string dos;
    for (int i = 0; dos.size() < 10 * 1024 * 1024 + 1001; ++i)
        dos += "\x80\xAE\xE1 \xDA\xC4\xBF " + std::string(static_cast<std::size_t>(i % 97), 'x') + "\r\n";
    std::string strictFault = dos;
    strictFault.insert(7 * 1024 * 1024 + 333, 1, '\xB3'); // │, which CP1251 lacks
    struct Case {
        const char* to;
        const std::string& input;
        std::vector<std::string> more;
        std::uint64_t fileSizeLimit;
        int status;
    };
    const std::vector<Case> table = {
        {"koi8-r", dos, {}, 0, 0},
        {"cp1251", dos, {}, 0, 0},
        {"cp1251", strictFault, {"--strict"}, 0, 80},
        {"koi8-r", dos, {}, 5 * 1024 * 1024 + 3, SIGXFSZ}, // ended by the signal, as cat is
    };
    for (const Case& c : table) {
        SCOPED_TRACE(testing::Message() << "to " << c.to << ", status " << c.status);
        CliOptions options{.args = {"-f", "cp866", "-t", c.to}, .input = c.input,
                           .inputFromPipe = true, .fileSizeLimit = c.fileSizeLimit};
        options.args.insert(options.args.end(), c.more.begin(), c.more.end());
        const CliRun piped = runCli(options);
        options.inputFromPipe = false;
        const CliRun file = runCli(options);
        EXPECT_EQ(piped.status, c.status) << piped.err;
        EXPECT_EQ(file.status, piped.status);
        EXPECT_TRUE(file.out == piped.out) << file.out.size() << " bytes, not " << piped.out.size();
        EXPECT_EQ(file.err, piped.err);
        if (std::string(c.to) == "koi8-r" && c.status == 0) {
            EXPECT_TRUE(file.out == *iconvConvert(c.input, "CP866", "KOI8-R"));
        }
    }
}

// Runs the program on `input` into a pipe that nobody reads, SIGPIPE as `pipeSignal` leaves
// it: the wait status, and standard error in `err`.
int intoAGoneReader(const std::string& input, const std::string& errFile, bool pipeSignal) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    // Gone before the program starts, so that no write of it can succeed.
    ::close(ends[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &pipeOnly);
    posix_spawnattr_setflags(&attributes, pipeSignal ? POSIX_SPAWN_SETSIGDEF : 0);
    // Without SETSIGDEF the program inherits this test's own disposition: ignored.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> words{QTS_BINARY_PATH, "-f", "cp866", "-t", "utf-8", input};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, QTS_BINARY_PATH, &actions, &attributes, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[1]);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return status;
}

// A reader that goes ends a run as it ends cat: by SIGPIPE, or, where that is ignored, by
// the failed write, reported. The workers of a large file hold the signal back, yet the
// program meets it as the one thread of a small file does.
TEST(ConversionProgram, AReaderThatGoesEndsTheRunAsItEndsCat) {
    test::TemporaryFolder folder;
    const std::string small = folder / "small.txt", large = folder / "large.txt";
    const std::string errFile = folder / "err.txt";
    writeFile(small, std::string(1000, '\x80'));
    writeFile(large, std::string(3 << 20, '\x80'));
    for (const std::string& input : {small, large}) {
        const int killed = intoAGoneReader(input, errFile, true);
        EXPECT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGPIPE) << input << ": " << killed;
        const int failed = intoAGoneReader(input, errFile, false);
        EXPECT_TRUE(WIFEXITED(failed) && WEXITSTATUS(failed) != 0) << input << ": " << failed;
        EXPECT_EQ(readFile(errFile), "qts-decoder: (standard output): cannot write: Broken pipe\n")
            << input;
    }
}

TEST(ConversionProgram, SeveralFilesGoToStandardOutputInOrderAndAFailureStopsNoOther) {
    test::TemporaryFolder folder;
    writeFile(folder / "a", "\x80");
    writeFile(folder / "c", "\x81");
    const CliRun run = runCli({.args = {"-f", "cp866", "-t", "utf-8", folder / "a", folder / "b",
                                        "-", folder / "c"},
                               .input = "\xA0",
                               .inputFromPipe = false,
                               .fileSizeLimit = 0});
    EXPECT_EQ(run.status, 53);
    EXPECT_EQ(run.out, "\u0410\u0430\u0411");
    EXPECT_EQ(run.err, "qts-decoder: " + (folder / "b") + ": cannot open: No such file or directory\n");
    const CliRun noFolder = convert("cp866", "utf-8", "", {folder / "none/x"});
    EXPECT_EQ(noFolder.status, 76);
}

TEST(ConversionProgram, OutputMayNameAnInput) {
    test::TemporaryFolder folder;
    const std::string name = folder / "letter.txt";
    writeFile(name, "\x8F\xE0\xA8");
    const CliRun run = convert("cp866", "utf-8", "", {"-o", name, name});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(name), "\u041F\u0440\u0438");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(ConversionProgram, InPlaceKeepsPermissionsAndLinks) {
    test::TemporaryFolder folder;
    namespace fs = std::filesystem;
    const std::string a = folder / "a.txt", b = folder / "b.txt", link = folder / "link";
    writeFile(a, "\xCF\xF0\xE8");
    writeFile(b, "\xF0\xD2\xC9");
    fs::permissions(a, fs::perms(0640));
    fs::permissions(b, fs::perms(0755));
    fs::create_symlink("b.txt", link);
    EXPECT_EQ(convert("cp1251", "cp866", "", {"-i", a}).status, 0);
    EXPECT_EQ(convert("koi8-r", "utf-8", "", {"--in-place", link}).status, 0);
    EXPECT_EQ(readFile(a), "\x8F\xE0\xA8");
    EXPECT_EQ(readFile(b), "\u041F\u0440\u0438");
    EXPECT_EQ(fs::status(a).permissions(), fs::perms(0640));
    EXPECT_EQ(fs::status(b).permissions(), fs::perms(0755));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), {}), 3);
}

TEST(ConversionProgram, AFailingInPlaceLeavesTheFileAsItWas) {
    test::TemporaryFolder folder;
    const std::string bad = folder / "bad.txt", good = folder / "good.txt";
    writeFile(bad, "ok\xFF");
    writeFile(good, "\xD0\x96");
    const CliRun run = convert("utf-8", "cp866", "", {"-i", bad, good, folder / "gone"});
    EXPECT_EQ(run.status, 81);
    EXPECT_EQ(readFile(bad), "ok\xFF");
    EXPECT_EQ(readFile(good), "\x86");
    EXPECT_NE(run.err.find("bad.txt: left as it was"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("gone: cannot open"), std::string::npos) << run.err;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
}

// A rename replaces any file in a folder the user may write, whatever the file's own
// permissions. As cp and a shell's redirection do, -o and -i refuse a file the user may not
// write and leave it as it was. Run as root, the program is run as nobody to see it.
TEST(ConversionProgram, AFileTheUserMayNotWriteIsNotReplaced) {
    namespace fs = std::filesystem;
    const bool root = ::geteuid() == 0;
    test::TemporaryFolder folder;
    fs::permissions(folder.path(), fs::perms::all); // the program's user may create files in it
    const std::string own = folder / "own.txt", others = folder / "others.txt",
                      writable = folder / "writable.txt", input = folder / "in.txt";
    const std::string original = "\x8F\xE0\xA8";
    for (const std::string& name : {own, others, writable, input}) writeFile(name, original);
    fs::permissions(own, fs::perms(0444));
    fs::permissions(others, fs::perms(0644));
    if (root) {
        // `others` stays root's: another user's file the program's user may not write.
        for (const std::string& name : {own, writable})
            ASSERT_EQ(::chown(name.c_str(), test::nobodyUser, test::nobodyGroup), 0);
    }
    struct Case {
        std::vector<std::string> args;
        std::string target;
        bool arranged;
    };
    const std::vector<Case> table = {
        {{"-i", own}, own, true},
        {{"-o", own, input}, own, true},
        {{"-i", others}, others, root},
        {{"-o", others, input}, others, root},
    };
    const auto runAsTheUser = [](std::vector<std::string> args) {
        args.insert(args.begin(), {"-f", "cp866", "-t", "utf-8"});
        return runCli({.args = args, .input = "", .inputFromPipe = false, .fileSizeLimit = 0,
                       .asNobody = true});
    };
    bool allArranged = true;
    for (const Case& c : table) {
        if (!c.arranged) {
            allArranged = false;
            continue;
        }
        struct stat before {}, after {};
        ASSERT_EQ(::stat(c.target.c_str(), &before), 0);
        const CliRun run = runAsTheUser(c.args);
        EXPECT_EQ(run.status, 75) << c.args[0] << " " << c.target;
        EXPECT_EQ(run.err, "qts-decoder: " + c.target + ": cannot write: Permission denied\n" +
                               "qts-decoder: " + c.target + ": left as it was\n");
        EXPECT_EQ(readFile(c.target), original) << c.args[0] << " " << c.target;
        ASSERT_EQ(::stat(c.target.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << c.args[0] << " " << c.target;
        EXPECT_EQ(after.st_mode, before.st_mode) << c.args[0] << " " << c.target;
        EXPECT_EQ(after.st_uid, before.st_uid) << c.args[0] << " " << c.target;
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), {}), 4);
    }
    // The same user converts a file of its own that it may write.
    const CliRun converted = runAsTheUser({"-i", writable});
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(readFile(writable), "\u041F\u0440\u0438");
    if (!allArranged)
        GTEST_SKIP() << "not run as root: no file of another user to try to replace";
}

// In place only a regular file converts; anything else is refused before it is opened, so
// a FIFO neither holds the run up waiting for a writer nor takes a writer's data.
TEST(ConversionProgram, InPlaceRefusesWhatIsNoRegularFileWithoutOpeningIt) {
    test::TemporaryFolder folder;
    const std::string fifo = folder / "fifo", held = folder / "held", link = folder / "link";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(held.c_str(), 0600), 0);
    std::filesystem::create_symlink("fifo", link);
    // The test is the FIFO's writer and reader both: the bytes it put in must still be there.
    const int holder = ::open(held.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::write(holder, "\x80\x81", 2), 2);
    struct Case {
        std::string name;
        std::string message;
        int status;
    };
    const std::vector<Case> table = {
        {fifo, "not a regular file; only those convert in place", 54},
        {held, "not a regular file; only those convert in place", 54},
        {link, "not a regular file; only those convert in place", 54},
        {"/dev/null", "not a regular file; only those convert in place", 54},
        {folder.path().string(), "cannot open: Is a directory", 75},
    };
    for (const Case& c : table) {
        const CliRun run = convert("cp866", "utf-8", "", {"-i", c.name});
        EXPECT_TRUE(run.exited) << c.name << ": still waiting";
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.err, "qts-decoder: " + c.name + ": " + c.message + "\n");
    }
    char left[4] = {};
    EXPECT_EQ(::read(holder, left, sizeof left), 2);
    EXPECT_EQ(std::string(left, 2), "\x80\x81");
    ::close(holder);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 3);
}

// A FIFO named as an input, not converted in place, is read as a pipe, as cat reads it.
TEST(ConversionProgram, AFifoNamedAsAnInputIsReadToItsEnd) {
    test::TemporaryFolder folder;
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        _exit(fd >= 0 && ::write(fd, "\x8F\xE0\xA8", 3) == 3 ? 0 : 1);
    }
    const CliRun run = convert("cp866", "utf-8", "", {fifo});
    int written = -1;
    EXPECT_EQ(::waitpid(writer, &written, 0), writer);
    EXPECT_TRUE(WIFEXITED(written) && WEXITSTATUS(written) == 0);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "\u041F\u0440\u0438");
}

// What a failure around the new file says: that it could not be created, and why; that a
// target that existed is as it was, and that one that did not was not created.
TEST(ConversionProgram, AFailureNamesWhatBecameOfTheTarget) {
    test::TemporaryFolder folder;
    const std::string good = folder / "good.txt", bad = folder / "bad.txt";
    const std::string existing = folder / "existing.txt", fresh = folder / "fresh.txt";
    writeFile(good, "\x80");
    writeFile(bad, "ok\xFF");
    writeFile(existing, "old");
    const std::string faulty = "qts-decoder: " + bad +
                               ": line 1, column 3, byte offset 2: not valid UTF-8 (byte FFh)\n";
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> environment;
        std::string input;
        int status;
        std::string err;
    };
    const std::vector<Case> table = {
        {{"-f", "cp866", "-t", "utf-8", "-o", folder / "none/x", good}, {}, "", 76,
         "qts-decoder: " + folder / "none/x" + ": cannot create a temporary file in " +
             folder / "none/" + ": No such file or directory\nqts-decoder: " + folder / "none/x" +
             ": not created\n"},
        {{"-f", "utf-8", "-t", "cp866", "-o", fresh, bad}, {}, "", 81,
         faulty + "qts-decoder: " + fresh + ": not created\n"},
        {{"-f", "utf-8", "-t", "cp866", "-o", existing, bad}, {}, "", 81,
         faulty + "qts-decoder: " + existing + ": left as it was\n"},
        // The new file of -o goes beside the target, whatever TMPDIR says.
        {{"-f", "cp866", "-t", "utf-8", "-o", fresh, good}, {"TMPDIR=/nonexistent"}, "", 0, ""},
        // Only a pipe checked with --strict goes through the temporary folder.
        {{"--strict", "-f", "cp866", "-t", "utf-8"}, {"TMPDIR=" + folder / "none"}, "\x80", 76,
         "qts-decoder: (standard input): cannot create a temporary file in " + folder / "none" +
             ": No such file or directory\n"},
    };
    for (const Case& c : table) {
        const CliRun run = runCli({.args = c.args, .input = c.input, .inputFromPipe = true,
                                   .fileSizeLimit = 0, .asNobody = false,
                                   .environment = c.environment});
        EXPECT_EQ(run.status, c.status) << c.err;
        EXPECT_EQ(run.err, c.err);
    }
    EXPECT_EQ(readFile(existing), "old");
    EXPECT_EQ(readFile(fresh), "\u0410");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 4);
}

TEST(ConversionProgram, AFullDiskLeavesTheOriginalIntact) {
    test::TemporaryFolder folder;
    const std::string name = folder / "big.txt";
    const std::string original(1 << 20, '\x80');
    writeFile(name, original);
    const CliRun run = runCli({.args = {"-f", "cp866", "-t", "utf-8", "-i", name},
                               .input = "",
                               .inputFromPipe = false,
                               .fileSizeLimit = 64 << 10});
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, 61) << run.err;
    EXPECT_EQ(run.err, "qts-decoder: " + name + ": cannot write: File too large\n" +
                           "qts-decoder: " + name + ": left as it was\n");
    EXPECT_EQ(readFile(name), original);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(ConversionProgram, AutoDetectsEachInput) {
    const std::string russian =
        "\u0421\u0435\u0433\u043E\u0434\u043D\u044F \u0445\u043E\u0440\u043E\u0448\u0430\u044F "
        "\u043F\u043E\u0433\u043E\u0434\u0430, \u0438 \u043C\u044B \u0438\u0434\u0451\u043C "
        "\u0433\u0443\u043B\u044F\u0442\u044C \u0432 \u043F\u0430\u0440\u043A.\n";
    const std::string windows = *iconvConvert(russian, "UTF-8", "CP1251");
    const std::string koi = *iconvConvert(russian, "UTF-8", "KOI8-R");
    const std::string dos = *iconvConvert(russian, "UTF-8", "CP866");
    test::TemporaryFolder folder;
    writeFile(folder / "w", windows);
    writeFile(folder / "k", koi);
    const CliRun files = convert("auto", "cp866", "", {folder / "w", folder / "k"});
    EXPECT_EQ(files.status, 0) << files.err;
    EXPECT_EQ(files.out, dos + dos);
    for (const bool pipe : {false, true}) {
        const CliRun piped = runCli({.args = {"-f", "auto", "-t", "utf-8"}, .input = koi,
                                     .inputFromPipe = pipe, .fileSizeLimit = 0});
        EXPECT_EQ(piped.out, russian);
    }
    const CliRun same = convert("auto", "cp1251", windows);
    EXPECT_EQ(same.out, windows);
    EXPECT_EQ(same.err, "qts-decoder: (standard input): already in CP1251, left unchanged\n");
    const CliRun ascii = convert("auto", "cp1251", "plain text\n");
    EXPECT_EQ(ascii.status, 0);
    EXPECT_EQ(ascii.out, "plain text\n");

    std::string binary;
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919) % 251);
    const std::string output = folder / "out";
    const CliRun unknown = convert("auto", "utf-8", binary, {"-o", output});
    EXPECT_EQ(unknown.status, 82);
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_NE(unknown.err.find("cannot tell which code page"), std::string::npos) << unknown.err;
}

TEST(ConversionProgram, DetectNamesTheCodePageOfFilesAndPipes) {
    const std::string russian = "\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440! "
                                "\u041A\u0430\u043A \u0434\u0435\u043B\u0430?\n";
    test::TemporaryFolder folder;
    writeFile(folder / "d", *iconvConvert(russian, "UTF-8", "CP866"));
    writeFile(folder / "u", russian);
    writeFile(folder / "a", "ascii\n");
    const CliRun run = runCli({.args = {"--detect", folder / "d", folder / "u", folder / "a", "-",
                                        folder / "none"},
                               .input = *iconvConvert(russian, "UTF-8", "KOI8-R"),
                               .inputFromPipe = true,
                               .fileSizeLimit = 0});
    EXPECT_EQ(run.status, 53);
    EXPECT_EQ(run.out, folder / "d" + ": CP866\n" + folder / "u" + ": UTF-8\n" + folder / "a" +
                           ": ASCII\n-: KOI8-R\n");
    const CliRun verbose = runCli({.args = {"--detect", "-v"}, .input = russian,
                                   .inputFromPipe = false, .fileSizeLimit = 0});
    EXPECT_TRUE(verbose.out.starts_with("-: UTF-8 (confidence ")) << verbose.out;
}

} // namespace
} // namespace qts
