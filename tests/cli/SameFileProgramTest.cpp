// `-i` given one file under several names converts it once: the same name twice, a symbolic
// link and the file it leads to, two hard links.
#include "cli/CliRun.h"
#include "cli/StreamSpawn.h"
#include "support/FileBytes.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qts {
namespace {

using test::readFile;
using test::writeFile;

constexpr char cp866Text[] = "\x8f\xe0\xa8\xa2\xa5\xe2\n"; // Привет
constexpr char utf8Text[] = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\n";

struct SameFileCase {
    std::string what;
    std::vector<std::string> names; // in the folder: t.txt, and the links the case makes
    bool symbolicLink, hardLink;    // l.txt leads to t.txt; h.txt is another name of it
    std::string messages;           // with F for the folder
    std::string hardLinkHolds;      // what h.txt holds at the end
};

TEST(SameFileProgram, InPlaceConvertsEachFileOnceAndSaysWhichNamesWereIt) {
    const std::vector<SameFileCase> cases = {
        {"one name twice", {"t.txt", "t.txt"}, false, false,
         "qts-decoder: F/t.txt: the same file as F/t.txt; not converted a second time\n", ""},
        {"a symbolic link after its file", {"t.txt", "l.txt"}, true, false,
         "qts-decoder: F/l.txt: the same file as F/t.txt; not converted a second time\n", ""},
        {"a symbolic link before its file", {"l.txt", "t.txt"}, true, false,
         "qts-decoder: F/t.txt: the same file as F/l.txt; not converted a second time\n", ""},
        // The new file replaces one name only: the other still holds the old text, which is
        // converted for the first time under it.
        {"two hard links", {"t.txt", "h.txt"}, false, true,
         "qts-decoder: F/h.txt: was the same file as F/t.txt (a hard link); converted as a "
         "file of its own\n",
         utf8Text},
    };
    for (const SameFileCase& c : cases) {
        SCOPED_TRACE(c.what);
        test::TemporaryFolder folder;
        const std::string dir = folder.path().string();
        writeFile(folder / "t.txt", cp866Text);
        if (c.symbolicLink) std::filesystem::create_symlink("t.txt", folder / "l.txt");
        if (c.hardLink) std::filesystem::create_hard_link(folder / "t.txt", folder / "h.txt");
        std::vector<std::string> args = {"-f", "cp866", "-t", "utf-8", "-i"};
        for (const std::string& name : c.names) args.push_back(folder / name);
        test::CliOptions options;
        options.args = args;
        const test::CliRun run = test::runCli(options);
        std::string messages = c.messages;
        // Past each folder put in: a folder whose name ends in F would be found again.
        for (std::size_t at = 0; (at = messages.find("F/", at)) != std::string::npos;
             at += dir.size())
            messages.replace(at, 1, dir);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, messages);
        EXPECT_EQ(readFile(folder / "t.txt"), utf8Text);
        if (c.hardLink) {
            EXPECT_EQ(readFile(folder / "h.txt"), c.hardLinkHolds);
        }
        if (c.symbolicLink) {
            EXPECT_TRUE(std::filesystem::is_symlink(folder / "l.txt"));
        }
    }
}

} // namespace
} // namespace qts
