// UTF-16 through the real program: to and from the other pages as iconv converts them, byte
// order marks in and out, characters cut by the blocks of a large input, the faults of what
// is not UTF-16, and -f auto.
#include "cli/CliRun.h"
#include "cli/StreamSpawn.h"
#include "support/FileBytes.h"
#include "support/IconvOracle.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qts {
namespace {

using test::CliRun;
using test::runCli;

CliRun run(std::vector<std::string> args, const std::string& input = "", bool fromPipe = false) {
    test::CliOptions options;
    options.args = std::move(args);
    options.input = input;
    options.inputFromPipe = fromPipe;
    return runCli(options);
}

const std::string russian = "Съешь же ещё этих мягких французских булок, да выпей чаю.\n"
                            "«Ёлка» — №1, 2 €… ok\n";

const std::vector<std::string> singleBytePages = {"CP866", "CP1251", "KOI8-R", "KOI8-U", "ISO-8859-5",
                                                  "MAC-CYRILLIC", "CP1125", "CP855"};
const std::vector<std::string> utf16Pages = {"UTF-16", "UTF-16LE", "UTF-16BE"};

// `bytes` from one of iconv's pages to another, as iconv converts them.
std::string iconvText(const std::string& from, const std::string& to, const std::string& bytes) {
    IconvOracle iconv(from.c_str(), to.c_str());
    const auto result = iconv.convert({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                                      bytes.size() * 4 + 16);
    EXPECT_TRUE(result.converted) << from << " to " << to;
    return {result.bytes.begin(), result.bytes.end()};
}

TEST(Utf16Program, ConvertsToAndFromEveryPageAsIconvDoes) {
    for (const std::string& unicode : utf16Pages) {
        for (const std::string& page : singleBytePages) {
            const std::string text = iconvText("UTF-8", page, "Съешь же ещё этих булок, да выпей чаю.\n");
            const CliRun to = run({"-f", page, "-t", unicode}, text);
            EXPECT_EQ(to.status, 0) << to.err;
            EXPECT_EQ(to.out, iconvText(page, unicode, text)) << page << " to " << unicode;
            const CliRun from = run({"-f", unicode, "-t", page}, iconvText(page, unicode, text));
            EXPECT_EQ(from.status, 0) << from.err;
            EXPECT_EQ(from.out, text) << unicode << " to " << page;
        }
        const std::string wide = russian + "\U0001F600 \U00010000 \U0010FFFF\n";
        const CliRun to = run({"-f", "utf-8", "-t", unicode}, wide);
        EXPECT_EQ(to.out, iconvText("UTF-8", unicode, wide)) << unicode;
        const CliRun back = run({"-f", unicode, "-t", "utf-8"}, to.out);
        EXPECT_EQ(back.out, wide) << unicode;
        for (const std::string& other : utf16Pages) {
            const CliRun between = run({"-f", unicode, "-t", other}, to.out);
            EXPECT_EQ(between.out, iconvText(unicode, other, to.out)) << unicode << " to " << other;
        }
    }
}

// UTF-16 reads the mark a text starts with and writes its own; UTF-16LE and UTF-16BE keep
// U+FEFF as a character, but for a single-byte page at the very start.
TEST(Utf16Program, ByteOrderMarksInAndOut) {
    const std::string bigEndian = "\xFE\xFF" + iconvText("UTF-8", "UTF-16BE", russian);
    const CliRun read = run({"-f", "utf-16", "-t", "cp1251"}, bigEndian);
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, iconvText("UTF-16", "CP1251", bigEndian));
    EXPECT_EQ(run({"-f", "UTF16", "-t", "utf-16"}, bigEndian).out, iconvText("UTF-16", "UTF-16", bigEndian));
    const std::string little = iconvText("UTF-8", "UTF-16", russian);
    ASSERT_EQ(little.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(run({"-f", "utf-16le", "-t", "utf-8"}, little).out, "\xEF\xBB\xBF" + russian);
    const std::string plain = "Съешь же ещё этих булок.\n";
    const CliRun dropped = run({"-f", "utf-16le", "-t", "koi8-r", "--strict"}, iconvText("UTF-8", "UTF-16", plain));
    EXPECT_EQ(dropped.status, 0) << dropped.err;
    EXPECT_EQ(dropped.out, iconvText("UTF-8", "KOI8-R", plain));
    // Each file its own text, with its own mark, as iconv writes them.
    test::TemporaryFolder folder;
    const std::string a = folder / "a.txt", b = folder / "b.txt";
    test::writeFile(a, "Да\n");
    test::writeFile(b, "Нет\n");
    const CliRun two = run({"-f", "utf-8", "-t", "utf-16", a, b});
    EXPECT_EQ(two.out, iconvText("UTF-8", "UTF-16", "Да\n") + iconvText("UTF-8", "UTF-16", "Нет\n"));
    EXPECT_EQ(run({"-f", "utf-8", "-t", "utf-16"}, "").out, "");
}

// A text of several blocks, with a surrogate pair across the boundary of the first two and
// a four-byte UTF-8 character across the next: what iconv makes of it, whichever way the
// program reads and writes.
TEST(Utf16Program, CharactersCutByTheBlocksOfALargeInput) {
    constexpr std::size_t block = 256 * 1024;
    std::string utf8;
    // Characters of two bytes each in UTF-16, up to the last unit of its first block.
    for (std::size_t units = 0; units + 4 <= block / 2 - 1; units += 4) utf8 += "Ёж, ";
    utf8 += "xyz";
    utf8 += "\U0001F600"; // its high unit ends the first block of UTF-16, its low one starts the next
    while (utf8.size() % block != block - 2) utf8 += "y";
    utf8 += "\U0001F601"; // cut after its second byte
    while (utf8.size() < 5 * block) utf8 += "Щи да каша - пища наша.\n";
    const std::string utf16 = iconvText("UTF-8", "UTF-16LE", utf8);
    ASSERT_EQ(utf16.substr(block - 2, 4), std::string("\x3D\xD8\x00\xDE", 4));
    test::TemporaryFolder folder;
    const std::string in16 = folder / "in16.txt", in8 = folder / "in8.txt", out = folder / "out.txt";
    test::writeFile(in16, utf16);
    test::writeFile(in8, utf8);
    // Compared whole: a difference is not printed, only where it lies.
    const auto expectSame = [](const std::string& got, const std::string& expected) {
        const auto at = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
        EXPECT_TRUE(got == expected) << got.size() << " bytes, " << expected.size() << " expected; first difference at "
                                     << (at.first - got.begin());
    };
    for (const bool fromPipe : {false, true}) {
        SCOPED_TRACE(fromPipe ? "from a pipe" : "from a file");
        expectSame(run({"-f", "utf-16le", "-t", "utf-8"}, utf16, fromPipe).out, utf8);
        expectSame(run({"-f", "utf-8", "-t", "utf-16"}, utf8, fromPipe).out, iconvText("UTF-8", "UTF-16", utf8));
        // The faces CP866 lacks as they are written from UTF-8.
        expectSame(run({"-f", "utf-16le", "-t", "cp866"}, utf16, fromPipe).out, run({"-f", "utf-8", "-t", "cp866"}, utf8).out);
    }
    const CliRun toFile = run({"-f", "utf-16le", "-t", "utf-16be", "-o", out, in16});
    EXPECT_EQ(toFile.status, 0) << toFile.err;
    expectSame(test::readFile(out), iconvText("UTF-8", "UTF-16BE", utf8));
    const CliRun intoUtf16 = run({"-f", "utf-8", "-t", "utf-16", "-o", out, in8});
    EXPECT_EQ(intoUtf16.status, 0) << intoUtf16.err;
    expectSame(test::readFile(out), iconvText("UTF-8", "UTF-16", utf8));
    const CliRun inPlace = run({"-f", "utf-16le", "-t", "koi8-r", "-i", in16});
    EXPECT_EQ(inPlace.status, 0) << inPlace.err;
    expectSame(test::readFile(in16), run({"-f", "utf-8", "-t", "koi8-r"}, utf8).out);
}

// The holes of a file are NUL bytes, as many in the result as in the file only between pages
// of one byte to a NUL: in UTF-16 it is two.
TEST(Utf16Program, TheHolesOfAFileAreCharactersOfUtf16) {
    test::TemporaryFolder folder;
    const std::string sparse = folder / "sparse.txt", out = folder / "out.txt";
    constexpr off_t hole = 4 << 20;
    for (const std::string& page : {std::string("UTF-8"), std::string("UTF-16LE")}) {
        const std::string a = iconvText("UTF-8", page, "Да"), b = iconvText("UTF-8", page, "Нет\n");
        {
            const UniqueFd fd(::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
            ASSERT_EQ(::write(fd.get(), a.data(), a.size()), static_cast<ssize_t>(a.size()));
            ASSERT_EQ(::pwrite(fd.get(), b.data(), b.size(), hole), static_cast<ssize_t>(b.size()));
        }
        const std::string text = test::readFile(sparse);
        const std::string other = page == "UTF-8" ? "UTF-16BE" : "UTF-8";
        const CliRun converted = run({"-f", page, "-t", other, "-o", out, sparse});
        EXPECT_EQ(converted.status, 0) << converted.err;
        EXPECT_TRUE(test::readFile(out) == iconvText(page, other, text)) << page;
    }
}

// A pipe that gives a unit in two reads: the first byte waits for the second, with -f auto
// too, whose first byte alone looks like ASCII.
TEST(Utf16Program, AUnitCutBetweenTwoReadsOfAPipe) {
    for (const auto& [page, from] : {std::pair{"UTF-16BE", "utf-16be"}, std::pair{"UTF-16LE", "auto"}}) {
        SCOPED_TRACE(from);
        const std::string utf16 = iconvText("UTF-8", page, russian);
        test::TemporaryFolder folder;
        const std::string out = folder / "out.txt";
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        UniqueFd readEnd(ends[0]), writeEnd(ends[1]);
        const UniqueFd output(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        const UniqueFd nothing(::open("/dev/null", O_WRONLY | O_CLOEXEC));
        const pid_t pid = test::startWithStreams({"-f", from, "-t", "utf-8"},
                                                 {readEnd.get(), output.get(), nothing.get()});
        readEnd.reset();
        // The program reads what the pipe holds: a byte, two more, the rest, each after a pause.
        for (const std::string& part : {utf16.substr(0, 1), utf16.substr(1, 2), utf16.substr(3)}) {
            ASSERT_EQ(::write(writeEnd.get(), part.data(), part.size()), static_cast<ssize_t>(part.size()));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        writeEnd.reset();
        EXPECT_EQ(test::waitForExit(pid), 0);
        EXPECT_EQ(test::readFile(out), russian);
    }
}

// What is not UTF-16 stops the conversion with a message that points at it, and the status
// of input that is not valid; what came before is written.
TEST(Utf16Program, WhatIsNotUtf16IsAnError) {
    const std::string before = iconvText("UTF-8", "UTF-16LE", "Да\nнет ");
    const struct {
        std::string tail;
        std::string message;
    } cases[] = {
        {"A", "line 2, column 5, byte offset 14: not valid UTF-16 (the input ends in the middle of a unit, byte 41h)"},
        {std::string("\x00\xD8\x41\x00", 4),
         "line 2, column 5, byte offset 14: not valid UTF-16 (unit D800h, a high surrogate with no low one after it)"},
        {std::string("\x00\xDC", 2),
         "line 2, column 5, byte offset 14: not valid UTF-16 (unit DC00h, a low surrogate with no high one before it)"},
        {std::string("\x3D\xD8", 2),
         "line 2, column 5, byte offset 14: not valid UTF-16 (unit D83Dh, a high surrogate with no low one after it)"},
    };
    test::TemporaryFolder folder;
    const std::string in = folder / "in.txt";
    for (const auto& c : cases) {
        test::writeFile(in, before + c.tail);
        for (const char* to : {"utf-8", "cp866", "utf-16be"}) {
            const CliRun bad = run({"-f", "utf-16le", "-t", to, in});
            EXPECT_EQ(bad.status, 81) << to;
            EXPECT_EQ(bad.err, "qts-decoder: " + in + ": " + c.message + "\n") << to;
            EXPECT_EQ(bad.out, iconvText("UTF-16LE", IconvOracle::name(*codePageByName(to)), before)) << to;
        }
        // Read by its mark, the place is the same, the mark a character before it.
        const CliRun marked = run({"-f", "utf-16", "-t", "utf-8"}, "\xFF\xFE" + before + c.tail);
        EXPECT_EQ(marked.status, 81);
        EXPECT_NE(marked.err.find("byte offset 16: not valid UTF-16"), std::string::npos) << marked.err;
    }
    // -c leaves a lone surrogate out, as iconv -c does; not a unit the end cuts.
    const CliRun omitted = run({"-c", "-f", "utf-16le", "-t", "utf-8"}, before + std::string("\x00\xD8\x41\x00", 4));
    EXPECT_EQ(omitted.status, 0) << omitted.err;
    EXPECT_EQ(omitted.out, "Да\nнет A");
    EXPECT_EQ(run({"-c", "-f", "utf-16le", "-t", "utf-8"}, before + "A").status, 81);
}

// In a file of many blocks, converted by the workers, the place of a fault is counted from
// the start in the order the mark set; nothing of -o is written.
TEST(Utf16Program, AFaultInALargeFileIsPlacedInTheWholeInput) {
    std::string lines;
    for (int i = 0; i < 100000; ++i) lines += "Щи да каша\n";
    test::TemporaryFolder folder;
    const std::string in = folder / "in.txt", out = folder / "out.txt";
    test::writeFile(in, "\xFE\xFF" + iconvText("UTF-8", "UTF-16BE", lines) + std::string("\xD8\x00\x00x", 4));
    const CliRun bad = run({"-f", "utf-16", "-t", "utf-8", "-o", out, in});
    EXPECT_EQ(bad.status, 81);
    EXPECT_EQ(bad.err, "qts-decoder: " + in + ": line 100001, column 1, byte offset 2200002: not valid UTF-16 (unit D800h, "
                       "a high surrogate with no low one after it)\nqts-decoder: " + out + ": not created\n");
    EXPECT_FALSE(std::filesystem::exists(out));
}

// -f auto and --detect tell UTF-16 by its mark, or by the zero bytes of its units; -f auto
// reads a mark as iconv's UTF-16 does: it is not written into the result.
TEST(Utf16Program, AutoDetectsAndConvertsUtf16) {
    test::TemporaryFolder folder;
    const std::string marked = folder / "marked.txt", bare = folder / "bare.txt";
    test::writeFile(marked, iconvText("UTF-8", "UTF-16", russian));
    test::writeFile(bare, iconvText("UTF-8", "UTF-16BE", russian));
    const CliRun detect = run({"--detect", marked, bare});
    EXPECT_EQ(detect.out, marked + ": UTF-16LE\n" + bare + ": UTF-16BE\n");
    for (const bool fromPipe : {false, true}) {
        SCOPED_TRACE(fromPipe ? "from a pipe" : "from a file");
        for (const std::string& name : {marked, bare}) {
            const std::string text = test::readFile(name);
            const CliRun utf8 = fromPipe ? run({"-f", "auto", "-t", "utf-8"}, text, true)
                                         : run({"-f", "auto", "-t", "utf-8", name});
            EXPECT_EQ(utf8.status, 0) << utf8.err;
            EXPECT_EQ(utf8.out, russian);
            const CliRun single = fromPipe ? run({"-f", "auto", "-t", "cp1251"}, text, true)
                                           : run({"-f", "auto", "-t", "cp1251", name});
            EXPECT_EQ(single.out, iconvText("UTF-8", "CP1251", russian));
            const CliRun marked16 = run({"-f", "auto", "-t", "utf-16"}, text, fromPipe);
            EXPECT_EQ(marked16.out, iconvText("UTF-8", "UTF-16", russian));
            // Already in the target page: written as it is, its mark too.
            const std::string page = name == marked ? "utf-16le" : "utf-16be";
            const CliRun same = run({"-f", "auto", "-t", page}, text, fromPipe);
            EXPECT_EQ(same.out, text);
            EXPECT_NE(same.err.find("already in UTF-16"), std::string::npos) << same.err;
        }
        EXPECT_EQ(run({"--detect"}, iconvText("UTF-8", "UTF-16LE", "Hello, world!\n"), fromPipe).out, "-: UTF-16LE\n");
    }
}

TEST(Utf16Program, LettersOnlyIsRefusedWithUtf16) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--letters", "-f", "utf-16", "-t", "cp866"},
          std::vector<std::string>{"--letters", "-f", "koi8-r", "-t", "utf-16be"}}) {
        const CliRun refused = run(args, "x");
        EXPECT_EQ(refused.status, 2);
        EXPECT_NE(refused.err.find("--letters converts between the single-byte code pages only"), std::string::npos)
            << refused.err;
    }
}

} // namespace
} // namespace qts
