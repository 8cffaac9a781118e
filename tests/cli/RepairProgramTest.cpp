// The built program with --repair: text that went through chains of wrong readings (made
// with glibc's iconv) comes back as it was; clean text is only converted from its own page.
#include "cli/CliRun.h"
#include "support/FileBytes.h"
#include "support/IconvOracle.h"
#include "support/RepairDamage.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qts {
namespace {

using test::CliOptions;
using test::CliRun;
using test::readFile;
using test::runCli;
using test::writeFile;

const std::string russian = "Съешь же ещё этих мягких французских булок, да выпей чаю.\n"
                            "Широкая электрификация южных губерний даст мощный толчок подъёму "
                            "сельского хозяйства.\n";
const std::string ukrainian = "Чуєш їх, доцю, га? Кумедна ж ти, прощайся без гольфів!\n"
                              "Жебракують філософи при ганку церкви в Гадячі.\n";

constexpr RepairChain once(CodePage source, ReadingPage x, ConversionMode key = ConversionMode::None) {
    return {source, {WrongReading{x, key}, {}}, 1};
}
constexpr RepairChain twice(CodePage source, WrongReading first, WrongReading second) {
    return {source, {first, second}, 2};
}

std::string repeated(const std::string& text, std::size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += text;
    return out;
}

TEST(RepairProgram, ChainsComeBackAsTheyWere) {
    const RepairChain chains[] = {
        once(CodePage::Utf8, ReadingPage::Windows1251),
        once(CodePage::Utf8, ReadingPage::Cp866),
        once(CodePage::Utf8, ReadingPage::Koi8R),
        once(CodePage::Utf8, ReadingPage::Iso88595),
        once(CodePage::Utf8, ReadingPage::MacCyrillic),
        once(CodePage::Utf8, ReadingPage::Latin1),
        once(CodePage::Utf8, ReadingPage::Cp866, ConversionMode::DosToWin),
        once(CodePage::Windows1251, ReadingPage::Koi8R),
        once(CodePage::Koi8R, ReadingPage::Windows1251),
        once(CodePage::Utf8, ReadingPage::Koi8R, ConversionMode::Koi8ToDos),
        once(CodePage::Iso88595, ReadingPage::Windows1251),
        // F2 sends eleven pairs of Mac's letters to one byte each: the words choose.
        once(CodePage::MacCyrillic, ReadingPage::Windows1251, ConversionMode::WinToDos),
        twice(CodePage::Utf8, {ReadingPage::Windows1251}, {ReadingPage::Windows1251}),
        twice(CodePage::Utf8, {ReadingPage::Koi8R}, {ReadingPage::Latin1}),
        twice(CodePage::Utf8, {ReadingPage::Cp866, ConversionMode::DosToKoi8}, {ReadingPage::Windows1251}),
        twice(CodePage::MacCyrillic, {ReadingPage::Koi8R}, {ReadingPage::Cp866}),
    };
    for (const RepairChain& chain : chains) {
        const std::string damaged = damagedBy(chain, russian);
        const std::string page(codePageName(chain.source));
        const CliRun run = runCli({.args = {"--repair", "-t", page}, .input = damaged});
        EXPECT_EQ(run.status, 0) << chainText(chain) << ": " << run.err;
        EXPECT_EQ(run.out, encodedIn(russian, chain.source)) << chainText(chain);
        EXPECT_EQ(run.err, "qts-decoder: (standard input): undid " + chainText(chain) + "\n");
        const CliRun toUtf8 = runCli({.args = {"--repair", "-t", "UTF-8"}, .input = damaged, .inputFromPipe = true});
        EXPECT_EQ(toUtf8.out, russian) << chainText(chain);
        const CliRun detect = runCli({.args = {"--detect", "--repair"}, .input = damaged});
        EXPECT_EQ(detect.out, "-: " + chainText(chain) + "\n");
    }
}

TEST(RepairProgram, CleanTextInEveryPageIsOnlyConverted) {
    // The pages detection tells.
    for (const CodePage page : {CodePage::Utf8, CodePage::Cp866, CodePage::Windows1251, CodePage::Koi8R}) {
        const std::string text = page == CodePage::Cp866 || page == CodePage::Koi8R ? russian : russian + ukrainian;
        const std::string bytes = encodedIn(text, page);
        const std::string name(codePageName(page));
        const CliRun same = runCli({.args = {"--repair", "-t", name}, .input = bytes});
        EXPECT_EQ(same.status, 0) << name << ": " << same.err;
        EXPECT_EQ(same.out, bytes) << name;
        EXPECT_EQ(same.err.find("undid"), std::string::npos) << name << ": " << same.err;
        const CliRun toUtf8 = runCli({.args = {"--repair", "-t", "UTF-8"}, .input = bytes});
        EXPECT_EQ(toUtf8.out, text) << name;
    }
}

// CP1252 has no character for the second byte of с, э, я, А and Н in UTF-8: each of them
// comes back as "?", counted; --strict refuses the input and writes nothing of it.
TEST(RepairProgram, WhatTheChainLostIsCountedAndStrictRefusesIt) {
    const RepairChain chain = once(CodePage::Utf8, ReadingPage::Windows1252);
    const std::string original = "Пусть всё будет хорошо, и мы пойдём домой вечером.\n";
    const std::string damaged = damagedBy(chain, original);
    const CliRun run = runCli({.args = {"--repair", "-t", "UTF-8"}, .input = damaged});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Пу?ть в?ё будет хорошо, и мы пойдём домой вечером.\n");
    EXPECT_NE(run.err.find("(standard input): 2 characters that UTF-8 read as CP1252 lost could not be restored"),
              std::string::npos)
        << run.err;
    const CliRun strict = runCli({.args = {"--repair", "--strict", "-t", "UTF-8"}, .input = damaged});
    EXPECT_EQ(strict.status, 84);
    EXPECT_EQ(strict.out, "");
    EXPECT_NE(strict.err.find("line 1, column 5, byte offset 8: a character that UTF-8 read as CP1252 lost"),
              std::string::npos)
        << strict.err;
    // CP1251 lacks only the second byte of И: it comes back, nothing is counted.
    const std::string word = "Или так, или иначе: Иван Ильич идёт домой.\n";
    const CliRun whole =
        runCli({.args = {"--repair", "--strict", "-t", "UTF-8"}, .input = damagedBy(once(CodePage::Utf8, ReadingPage::Windows1251), word)});
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.out, word);
}

// The chain is found however far in the damaged text starts, and the file goes through the
// data path's workers, blocks carrying the characters they cut into the next.
TEST(RepairProgram, AFileWhoseFirstMebibyteIsAscii) {
    const test::TemporaryFolder folder;
    const std::string ascii = repeated("Build log: compiling module 17 of 40, no warnings so far.\n", 1u << 20);
    for (const RepairChain& chain : {once(CodePage::Utf8, ReadingPage::Windows1251),
                                     twice(CodePage::Utf8, {ReadingPage::Windows1251}, {ReadingPage::Cp866})}) {
        const std::string text = repeated(russian, 3u << 19);
        writeFile(folder / "in.txt", ascii + damagedBy(chain, text));
        std::filesystem::remove(folder / "out.txt");
        const CliRun run = runCli({.args = {"--repair", "-t", "UTF-8", folder / "in.txt", "-o", folder / "out.txt"}, .input = ""});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("undid " + chainText(chain)), std::string::npos) << run.err;
        EXPECT_TRUE(readFile(folder / "out.txt") == ascii + text) << chainText(chain);
    }
}

// A file undone in blocks side by side: a long run of question marks (continuations the
// chain may have lost, so no place in it is sure) across a block's end makes the run go on
// from where that block stopped. What comes out, and the count of lost characters, is what
// the same text through a pipe, undone in one sequence, gives.
TEST(RepairProgram, BlocksSideBySideAcrossALongRunOfQuestionMarks) {
    const test::TemporaryFolder folder;
    const RepairChain chain = once(CodePage::Utf8, ReadingPage::Windows1252);
    // The workers take blocks of a mebibyte.
    std::string damaged = repeated(damagedBy(chain, russian), 5u << 19);
    const std::size_t at = damaged.find('\n', (1u << 20) - 3000) + 1;
    damaged.insert(at, std::string(5000, '?'));
    writeFile(folder / "in.txt", damaged);
    const CliRun file = runCli({.args = {"--repair", "-t", "UTF-8", folder / "in.txt", "-o", folder / "out.txt"}, .input = ""});
    const CliRun pipe = runCli({.args = {"--repair", "-t", "UTF-8"}, .input = damaged, .inputFromPipe = true});
    EXPECT_EQ(file.status, 0) << file.err;
    EXPECT_EQ(pipe.status, 0) << pipe.err;
    EXPECT_TRUE(readFile(folder / "out.txt") == pipe.out);
    const auto count = [](const std::string& err) {
        const std::size_t lost = err.find(" characters that UTF-8 read as CP1252 lost");
        const std::size_t from = err.rfind(": ", lost);
        return lost == std::string::npos || from == std::string::npos ? std::string() : err.substr(from + 2, lost - from - 2);
    };
    EXPECT_NE(count(pipe.err), "") << pipe.err;
    EXPECT_EQ(count(file.err), count(pipe.err)) << file.err;
}

TEST(RepairProgram, InPlaceAndIntoOneOutputFromSeveralFiles) {
    const test::TemporaryFolder folder;
    const RepairChain cp1251 = once(CodePage::Utf8, ReadingPage::Windows1251);
    const RepairChain koi8 = once(CodePage::Windows1251, ReadingPage::Koi8R);
    const std::string clean = encodedIn(russian, CodePage::Windows1251);
    const auto prepare = [&] {
        writeFile(folder / "a.txt", damagedBy(cp1251, russian));
        writeFile(folder / "b.txt", damagedBy(koi8, russian));
        writeFile(folder / "c.txt", clean);
    };
    prepare();
    const CliRun joined = runCli({.args = {"--repair", "-t", "CP1251", folder / "a.txt", folder / "b.txt",
                                           folder / "c.txt", "-o", folder / "all.txt"},
                                  .input = ""});
    EXPECT_EQ(joined.status, 0) << joined.err;
    EXPECT_TRUE(readFile(folder / "all.txt") == clean + clean + clean);
    const CliRun inPlace =
        runCli({.args = {"--repair", "-i", "-t", "CP1251", folder / "a.txt", folder / "b.txt", folder / "c.txt"},
                .input = ""});
    EXPECT_EQ(inPlace.status, 0) << inPlace.err;
    EXPECT_NE(inPlace.err.find("a.txt: undid UTF-8 read as CP1251"), std::string::npos) << inPlace.err;
    EXPECT_NE(inPlace.err.find("b.txt: undid CP1251 read as KOI8-R"), std::string::npos) << inPlace.err;
    EXPECT_NE(inPlace.err.find("c.txt: already in CP1251, left unchanged"), std::string::npos) << inPlace.err;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) EXPECT_TRUE(readFile(folder / name) == clean) << name;
}

// A part the chain cannot have made, past the evidence the chain was decided on, is not
// written wrong: the input stops there with 84, and -o leaves no file.
TEST(RepairProgram, APartTheChainCannotUndoStopsTheInput) {
    const test::TemporaryFolder folder;
    const std::string damaged = damagedBy(once(CodePage::Utf8, ReadingPage::Windows1251), repeated(russian, 2u << 20));
    writeFile(folder / "in.txt", damaged + russian);
    const CliRun run = runCli({.args = {"--repair", "-t", "UTF-8", folder / "in.txt", "-o", folder / "out.txt"}, .input = ""});
    EXPECT_EQ(run.status, 84);
    EXPECT_NE(run.err.find("byte offset " + std::to_string(damaged.size()) +
                           ": cannot be undone as UTF-8 read as CP1251, as the text before it was"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "out.txt"));
}

TEST(RepairProgram, CommandLinesItRefuses) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--repair", "-f", "CP1251", "-t", "UTF-8"},
                                                 {"--repair", "--letters", "-t", "CP866"},
                                                 {"--repair"}}) {
        const CliRun run = runCli({.args = args, .input = "x"});
        EXPECT_EQ(run.status, 2) << args[1];
    }
    const CliRun automatic = runCli({.args = {"--repair", "-f", "auto", "-t", "UTF-8"}, .input = "ascii\n"});
    EXPECT_EQ(automatic.status, 0);
    EXPECT_EQ(automatic.out, "ascii\n");
}

} // namespace
} // namespace qts
