// The built program telling the code page of files and pipes: --detect and -f auto on the
// kinds of text that detectors get wrong.
#include "cli/CliRun.h"
#include "support/FileBytes.h"
#include "support/IconvOracle.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qts {
namespace {

using test::CliOptions;
using test::CliRun;
using test::runCli;
using test::writeFile;

// Runs the built program on text whose code page is hard to tell and checks both what --detect
// names and what -f auto does with it. The samples are UTF-8 literals: encodedIn turns them into
// the page under test, and the literal itself can then serve as the expected output. An unknown
// page is still a successful answer for --detect, with status 0, but -f auto ends with 82 and
// writes nothing to standard output.
const std::string dosScreen = "╔══════════════════════╗\n"
                              "║ Отчёт за январь      ║\n"
                              "╟──────────┬───────────╢\n"
                              "║ Сумма    │ 4500      ║\n"
                              "╚══════════╧═══════════╝\n";
// Capitals mislead because CP1251 keeps them at 0xC0-0xDF, where KOI8-R has small letters, and the
// other way round: "В" is 0xC2 in CP1251, which KOI8-R reads as "б". Either reading gives nothing
// but letters.
const std::string capitals = "ВНИМАНИЕ! ФАЙЛ НЕ НАЙДЕН, ПРОВЕРЬТЕ ПУТЬ\n";
// Only the six letters of the last word lie outside ASCII, so a single-byte encoding leaves six
// bytes to judge by. The table below therefore takes unknown as right too.
const std::string mostlyLatin = "See the README for the build; the tests run on every preset. Пример.\n";
// Release notes with one ideographic space (U+3000, "Ц──" in KOI8-R) among the ASCII.
const std::string ideographicSpace = "Updates since v2.2\n\n * The command line completion learned to\n"
                                     "   complete\u3000the options of git-log.\n";

// Gives the same bytes on every run. As 251 is prime, each stretch of 251 bytes holds every value
// from 0 to 250 once, in the order 0, 138, 25, 163 and so on, so NUL and other control bytes turn
// up throughout.
std::string binaryData() {
    std::string bytes;
    for (int i = 0; i < 4096; ++i) bytes += static_cast<char>((i * 7919) % 251);
    return bytes;
}

// Every sample goes through twice: as a named file without -v, where the whole line must match,
// and through a pipe with -v, where the confidence figure is left open and only the text around it
// is compared.
TEST(DetectionProgram, NamesTheHardCasesInFilesAndPipes) {
    struct Case {
        const char* what;
        std::string content;
        std::vector<std::string> names; // the answers taken as right
    };
    const Case cases[] = {
        {"CP866 box drawing", encodedIn(dosScreen, CodePage::Cp866), {"CP866"}},
        {"KOI8-R capitals", encodedIn(capitals, CodePage::Koi8R), {"KOI8-R"}},
        {"CP1251 capitals", encodedIn(capitals, CodePage::Windows1251), {"CP1251"}},
        {"CP866 capitals", encodedIn(capitals, CodePage::Cp866), {"CP866"}},
        {"UTF-8 capitals", capitals, {"UTF-8"}},
        {"mostly Latin, CP1251", encodedIn(mostlyLatin, CodePage::Windows1251), {"CP1251", "unknown"}},
        {"mostly Latin, KOI8-R", encodedIn(mostlyLatin, CodePage::Koi8R), {"KOI8-R", "unknown"}},
        {"UTF-8 in German", "Grüße aus München\n", {"UTF-8"}},
        {"UTF-8 typography, no Cyrillic", "\u201Cquoted\u201D \u2014 a dash\n", {"UTF-8"}},
        {"UTF-8 no-break space alone", "\u00A0", {"UTF-8"}},
        {"UTF-8 prose with an ideographic space", ideographicSpace, {"UTF-8"}},
        {"UTF-8 CJK word alone", "中文\n", {"UTF-8", "unknown"}},
        {"binary", binaryData(), {"unknown"}},
        {"empty", "", {"ASCII"}},
    };
    test::TemporaryFolder folder;
    for (const Case& c : cases) {
        // All cases share this one path, so writeFile has to replace what the case before left
        // there.
        const std::string file = folder / "sample";
        writeFile(file, c.content);
        const CliRun onFile = runCli({.args = {"--detect", file}, .input = "", .inputFromPipe = false,
                                      .fileSizeLimit = 0});
        EXPECT_EQ(onFile.status, 0) << c.what << ": " << onFile.err;
        const CliRun onPipe = runCli({.args = {"--detect", "-v", "-"}, .input = c.content,
                                      .inputFromPipe = true, .fileSizeLimit = 0});
        EXPECT_EQ(onPipe.status, 0) << c.what << ": " << onPipe.err;
        // One matching name is enough, and file and pipe are judged apart, so a case with two
        // names passes even if the two runs pick different ones. With -v a named page must also
        // show a runner-up, except ASCII, which has none to show.
        bool fileRight = false, pipeRight = false;
        for (const std::string& name : c.names) {
            fileRight = fileRight || onFile.out == file + ": " + name + "\n";
            // An unknown one claims no confidence, or only that of its best guess.
            pipeRight = pipeRight || (name == "unknown"
                                          ? onPipe.out == "-: unknown\n" ||
                                                onPipe.out.starts_with("-: unknown (best guess ")
                                          : onPipe.out.starts_with("-: " + name + " (confidence ") &&
                                                (name == "ASCII" ||
                                                 onPipe.out.find(", runner-up ") != std::string::npos));
        }
        EXPECT_TRUE(fileRight) << c.what << ": " << onFile.out;
        EXPECT_TRUE(pipeRight) << c.what << ": " << onPipe.out;
    }
}

TEST(DetectionProgram, AutoConvertsThroughPipesAndRefusesWhatItCannotTell) {
    const std::string dos = encodedIn(dosScreen, CodePage::Cp866);
    const CliRun converted = runCli({.args = {"-f", "auto", "-t", "utf-8"}, .input = dos,
                                     .inputFromPipe = true, .fileSizeLimit = 0});
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(converted.out, dosScreen);

    // Source and target are the same page here, so the bytes must come back untouched and the note
    // on standard error is the only sign that nothing was converted.
    const std::string windows = encodedIn(capitals, CodePage::Windows1251);
    const CliRun same = runCli({.args = {"-f", "auto", "-t", "cp1251"}, .input = windows,
                                .inputFromPipe = true, .fileSizeLimit = 0});
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(same.out, windows);
    EXPECT_NE(same.err.find("already in CP1251, left unchanged"), std::string::npos) << same.err;

    // ASCII bytes mean the same in KOI8-R, so they pass through, and unlike the CP1251 case above
    // without a note.
    const CliRun ascii = runCli({.args = {"-f", "auto", "-t", "koi8-r"}, .input = "plain text\n",
                                 .inputFromPipe = true, .fileSizeLimit = 0});
    EXPECT_EQ(ascii.status, 0);
    EXPECT_EQ(ascii.out, "plain text\n");
    EXPECT_EQ(ascii.err, "");

    const CliRun unknown = runCli({.args = {"-f", "auto", "-t", "utf-8"}, .input = binaryData(),
                                   .inputFromPipe = true, .fileSizeLimit = 0});
    EXPECT_EQ(unknown.status, 82);
    EXPECT_EQ(unknown.out, "");
    EXPECT_NE(unknown.err.find("cannot tell which code page"), std::string::npos) << unknown.err;
}

// The two quotation marks and the dash take three bytes each in UTF-8 but have codes of their own
// in CP1251 (0x93, 0x94, 0x97), so 24 bytes become 18 with nothing lost and nothing to report.
TEST(DetectionProgram, AutoConvertsUtf8WithoutARussianLetter) {
    const std::string typography = "\u201Cquoted\u201D \u2014 a dash\n";
    const CliRun run = runCli({.args = {"-f", "auto", "-t", "cp1251"}, .input = typography,
                               .inputFromPipe = true, .fileSizeLimit = 0});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, encodedIn(typography, CodePage::Windows1251));
    EXPECT_EQ(run.err, "");
}

// UTF-8 with a few characters of another script is never converted as a single-byte page:
// it is left as it is for UTF-8, and refused when the sample is too short to tell.
TEST(DetectionProgram, AutoNeverConvertsUtf8OfAnotherScriptAsASingleBytePage) {
    const CliRun kept = runCli({.args = {"-f", "auto", "-t", "utf-8"}, .input = ideographicSpace,
                                .inputFromPipe = true, .fileSizeLimit = 0});
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(kept.out, ideographicSpace);
    EXPECT_NE(kept.err.find("already in UTF-8, left unchanged"), std::string::npos) << kept.err;

    // The table above lets --detect call this word UTF-8 or unknown; a conversion to CP1251 has no
    // such choice and must end with 82 and no output.
    const CliRun refused = runCli({.args = {"-f", "auto", "-t", "cp1251"}, .input = "中文\n",
                                   .inputFromPipe = true, .fileSizeLimit = 0});
    EXPECT_EQ(refused.status, 82) << refused.out;
    EXPECT_EQ(refused.out, "");
}

// -v never says that an unknown answer is certain: binary data has no guess at all, a sample
// that reads as text in more than one page has a best guess with less confidence than a
// named page has, and the page beside it.
TEST(DetectionProgram, ShowsUnknownWithoutCertainty) {
    const CliRun binary = runCli({.args = {"--detect", "-v", "-"}, .input = binaryData(),
                                  .inputFromPipe = true, .fileSizeLimit = 0});
    EXPECT_EQ(binary.out, "-: unknown\n");

    // Two bytes, 0xC1 0xC8, that are "ах" in KOI8-R and "БИ" in CP1251: letters either way, and
    // too few to decide.
    const CliRun guessed = runCli({.args = {"--detect", "-v", "-"}, .input = encodedIn("ах", CodePage::Koi8R),
                                   .inputFromPipe = true, .fileSizeLimit = 0});
    const std::string prefix = "-: unknown (best guess ";
    ASSERT_TRUE(guessed.out.starts_with(prefix)) << guessed.out;
    const std::size_t confidence = guessed.out.find(", confidence 0.");
    // This has to stop the test: npos + 15 would wrap round to 14 and the next check would read an
    // unrelated character. A confidence of 1.00 also fails here, as the search text includes "0.".
    ASSERT_NE(confidence, std::string::npos) << guessed.out;
    // The search text is 15 characters long, so this is the first decimal: 0.89 passes and 0.90
    // does not.
    EXPECT_LT(guessed.out[confidence + 15], '9') << guessed.out;
    EXPECT_NE(guessed.out.find(", runner-up "), std::string::npos) << guessed.out;
    // KOI8-R may stand as the best guess or as the runner-up; the search covers the whole line.
    EXPECT_NE(guessed.out.find("KOI8-R"), std::string::npos) << guessed.out;

    const CliRun refused = runCli({.args = {"-f", "auto", "-t", "utf-8", "-v"}, .input = binaryData(),
                                   .inputFromPipe = true, .fileSizeLimit = 0});
    EXPECT_EQ(refused.status, 82);
    // The line break belongs to the search text: it proves that nothing, such as a best guess,
    // follows the word unknown.
    EXPECT_NE(refused.err.find("detected unknown\n"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.find("confidence"), std::string::npos) << refused.err;
}

// A UTF-8 byte order mark before ASCII only: the file is UTF-8, and a single-byte target gets
// the ASCII without the mark, as every conversion from UTF-8 does.
TEST(DetectionProgram, TakesAByteOrderMarkBeforeAsciiForUtf8) {
    const std::string text = "plain text\n";
    const std::string marked = "\xEF\xBB\xBF" + text;
    const CliRun detected = runCli({.args = {"--detect", "-"}, .input = marked, .inputFromPipe = true,
                                    .fileSizeLimit = 0});
    EXPECT_EQ(detected.out, "-: UTF-8\n");
    // Only the utf-8 target keeps the mark, giving back all 14 bytes; the others get the 11 of the
    // text.
    const struct {
        const char* target;
        std::string written;
    } cases[] = {{"cp1251", text}, {"cp866", text}, {"koi8-r", text}, {"utf-8", marked}};
    for (const auto& c : cases) {
        const CliRun run = runCli({.args = {"-f", "auto", "-t", c.target}, .input = marked,
                                   .inputFromPipe = true, .fileSizeLimit = 0});
        EXPECT_EQ(run.status, 0) << c.target << ": " << run.err;
        EXPECT_EQ(run.out, c.written) << c.target;
        // Standard error need not be empty, since input already in the target page can bring a
        // note, as with the ideographic space above.
        EXPECT_EQ(run.err.find("look-alike"), std::string::npos) << c.target << ": " << run.err;
    }
}

} // namespace
} // namespace qts
