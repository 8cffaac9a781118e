#include "dialogue/ConversionRun.h"
#include "support/ChildProcess.h"
#include "support/ProgramRig.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>

namespace qts {
namespace {

using test::convertedBytes;
using test::ProgramRig;
using test::sampleBytes;
using test::writeFile;

constexpr auto block = static_cast<std::size_t>(ConversionRun::blockSize);

// The names in the rig's folder.
std::set<std::string> namesIn(const ProgramRig& rig) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(rig.folder.path()))
        names.insert(entry.path().filename().string());
    return names;
}

// "a.txt" of `size` sample bytes, converted into itself with F1.
std::string prepareInPlace(ProgramRig& rig, std::size_t size) {
    const std::string source = sampleBytes(size);
    writeFile(rig.onDisk("a.txt"), source);
    rig.typeName(rig.typed("a.txt"));
    rig.typeName(rig.typed("a.txt"));
    rig.keyboard.pressFunctionKey(1);
    return source;
}

// Once the first of four blocks is shown (block 1 ends in column 5), `stop` runs.
void atFirstBlock(ProgramRig& rig, bool& struck, std::function<void()> stop) {
    rig.display.onRefresh([&struck, stop = std::move(stop)](const test::MemoryDisplay& display) {
        if (struck || display.attribute(test::barRow, 5) != 0x0A) return;
        struck = true;
        stop();
    });
}

TEST(InPlace, ACompleteRunKeepsTheFilesModeOwnerAndGroup) {
    ProgramRig rig;
    const std::string source = sampleBytes(3 * block + 17);
    const std::string file = rig.onDisk("a.txt");
    writeFile(file, source);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    // Root may give the file to anyone; anyone else keeps the owner and group they have.
    const bool root = ::geteuid() == 0;
    const uid_t owner = root ? 1234 : ::geteuid();
    const gid_t group = root ? 5678 : ::getegid();
    ASSERT_EQ(::chown(file.c_str(), owner, group), 0);
    // Named once through a symbolic link: still one file, which stays where the link points.
    ASSERT_EQ(::symlink(file.c_str(), rig.onDisk("link.txt").c_str()), 0);
    rig.typeName(rig.typed("a.txt"));
    rig.typeName(rig.typed("link.txt"));
    rig.keyboard.pressFunctionKey(3);

    EXPECT_EQ(rig.run(), 0);

    EXPECT_EQ(test::rowStartingWith(rig.display, test::doneText), test::doneRow);
    EXPECT_TRUE(test::holdsBytes(file, convertedBytes(source, 3)));
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(status.st_uid, owner);
    EXPECT_EQ(status.st_gid, group);
    EXPECT_TRUE(std::filesystem::is_symlink(rig.onDisk("link.txt")));
    EXPECT_EQ(namesIn(rig), (std::set<std::string>{"a.txt", "link.txt"}));
}

// The break ends the run at the next block, as into another file, but the file converted
// in place is left whole as it was, and nothing of the run stays beside it.
TEST(InPlace, ABreakDuringTheRunLeavesTheFileAsItWas) {
    ProgramRig rig;
    const std::string source = prepareInPlace(rig, 4 * block);
    rig.keyboard.type("k");
    bool struck = false;
    atFirstBlock(rig, struck, [&rig] { EXPECT_TRUE(rig.keyboard.hook().strikeBreak()); });

    EXPECT_EQ(rig.run(), 130);

    EXPECT_TRUE(struck);
    EXPECT_EQ(rig.display.trimmedRow(test::barRow),
              std::string(5, '\xDD') + "*Break*" + std::string(8, '\xDD'));
    EXPECT_TRUE(test::holdsBytes(rig.onDisk("a.txt"), source));
    EXPECT_EQ(namesIn(rig), std::set<std::string>{"a.txt"});
}

// A write that fails (here beyond the file size limit, as on a full disk) is reported as
// before, and the file is as it was.
TEST(InPlace, AFailedWriteLeavesTheFileAsItWas) {
    ProgramRig rig;
    const std::string source = prepareInPlace(rig, 4 * block);
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    const rlimit limited{static_cast<rlim_t>(block + 1000), before.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int status = rig.run();
    ::setrlimit(RLIMIT_FSIZE, &before);

    EXPECT_EQ(status, 61);
    EXPECT_GT(test::rowStartingWith(rig.display, "Disk full in module QTS"), 0);
    EXPECT_EQ(test::rowStartingWith(rig.display, test::doneText), 0);
    EXPECT_TRUE(test::holdsBytes(rig.onDisk("a.txt"), source));
    EXPECT_EQ(namesIn(rig), std::set<std::string>{"a.txt"});
}

// The new file cannot take the file's place (another program put a folder there meanwhile):
// the failure is the report, in place of "Готово!", and the new file goes.
TEST(InPlace, AReplacementThatFailsIsReportedAndLeavesNothingBehind) {
    ProgramRig rig;
    prepareInPlace(rig, 4 * block);
    bool struck = false;
    atFirstBlock(rig, struck, [&rig] {
        std::filesystem::remove(rig.onDisk("a.txt"));
        std::filesystem::create_directory(rig.onDisk("a.txt"));
    });

    EXPECT_EQ(rig.run(), 75);

    EXPECT_TRUE(struck);
    EXPECT_EQ(test::barCells(rig.display, test::barRow), "####################");
    EXPECT_GT(test::rowStartingWith(rig.display, "Path/File access error in module QTS"), 0);
    EXPECT_EQ(test::rowStartingWith(rig.display, test::doneText), 0);
    EXPECT_TRUE(std::filesystem::is_directory(rig.onDisk("a.txt")));
    EXPECT_EQ(namesIn(rig), std::set<std::string>{"a.txt"});
}

// A signal that ends the program in the middle of the run (SIGTERM, in a child of its
// own) finds the file not yet replaced.
TEST(InPlace, ATerminationDuringTheRunLeavesTheFileAsItWas) {
    test::TemporaryFolder outside;
    const std::string file = outside / "a.txt";
    const std::string source = sampleBytes(4 * block);
    writeFile(file, source);
    const std::string result = test::runInChild([&] {
        ProgramRig rig;
        rig.typeName(file);
        rig.typeName(file);
        rig.keyboard.pressFunctionKey(2);
        bool struck = false;
        atFirstBlock(rig, struck, [&rig] {
            // The rig's own folder, empty, would outlive a process that dies.
            std::filesystem::remove(rig.folder.path());
            ::raise(SIGTERM);
        });
        return "ended with " + std::to_string(rig.run());
    });

    EXPECT_EQ(result, "child died of signal " + std::to_string(SIGTERM));
    EXPECT_TRUE(test::holdsBytes(file, source));
    // The new file had no name yet: nothing of it stays beside the file.
    const auto entries = std::distance(std::filesystem::directory_iterator(outside.path()),
                                       std::filesystem::directory_iterator());
    EXPECT_EQ(entries, 1);
}

} // namespace
} // namespace qts
