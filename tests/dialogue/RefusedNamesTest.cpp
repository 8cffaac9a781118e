/*
 * Runs the whole dialogue over file names it must refuse and checks that the refusal comes before
 * the menu and leaves the bytes of b.txt alone. One table of cases drives two tests: typed at the
 * terminal, a bad pair is asked for again, while from redirected input the error's number becomes
 * the result of the run. Each case prepares the folder just before its names are fed in, and the
 * descriptor it leaves in held has to outlive the run. Two more tests cover an overlong piped name
 * and the lock on the target.
 */
#include "support/PcKeys.h"
#include "support/ProgramRig.h"

#include "posix/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace qts {
namespace {

using test::convertedBytes;
using test::ProgramRig;
using test::sampleBytes;
using test::writeFile;

// A pair of names refused before the menu. The target "b.txt" holds "old" beforehand
// unless the case makes it something else.
struct Refusal {
    const char* what;
    int number;
    std::string_view text;
    // Readies the folder and returns the names as typed; `held` is kept open for the run
    // (a lock of another conversion, a pipe's read end).
    std::function<std::pair<std::string, std::string>(ProgramRig&, UniqueFd& held)> prepare;
};

const Refusal refusals[] = {
    {"a FIFO as the source", 54, "Bad file mode",
     [](ProgramRig& rig, UniqueFd&) {
         ::mkfifo(rig.onDisk("fifo").c_str(), 0600);
         return std::pair{rig.typed("fifo"), rig.typed("b.txt")};
     }},
    {"the null device as the source", 54, "Bad file mode",
     [](ProgramRig& rig, UniqueFd&) {
         return std::pair{std::string("/dev/null"), rig.typed("b.txt")};
     }},
    {"the zero device as the source", 54, "Bad file mode",
     [](ProgramRig& rig, UniqueFd&) {
         return std::pair{std::string("/dev/zero"), rig.typed("b.txt")};
     }},
    {"a pipe as the source", 54, "Bad file mode",
     [](ProgramRig& rig, UniqueFd& held) {
         int ends[2];
         if (::pipe2(ends, O_CLOEXEC) != 0) return std::pair{std::string(), std::string()};
         // The read end stays open in held because /dev/fd names a descriptor by its number; once
         // it was closed, the name would lead nowhere.
         held.reset(ends[0]);
         ::close(ends[1]);
         return std::pair{"/dev/fd/" + std::to_string(ends[0]), rig.typed("b.txt")};
     }},
    {"a kernel file whose length reads 0 as the source", 54, "Bad file mode",
     [](ProgramRig& rig, UniqueFd&) {
         return std::pair{std::string("/proc/self/status"), rig.typed("b.txt")};
     }},
    {"a source that another conversion writes", 70, "Permission denied",
     [](ProgramRig& rig, UniqueFd& held) {
         writeFile(rig.onDisk("d.txt"), "being written");
         held.reset(::open(rig.onDisk("d.txt").c_str(), O_RDWR | O_CLOEXEC));
         // Zeroed fields make the lock start at byte 0 and, with length 0, run to the end of the
         // file however far it grows. An open-file-description lock also needs l_pid to be 0.
         struct flock lock {};
         lock.l_type = F_WRLCK;
         lock.l_whence = SEEK_SET;
         ::fcntl(held.get(), F_OFD_SETLK, &lock);
         return std::pair{rig.typed("d.txt"), rig.typed("b.txt")};
     }},
    {"a FIFO without a reader as the target", 68, "Device unavailable",
     [](ProgramRig& rig, UniqueFd&) {
         ::mkfifo(rig.onDisk("fifo").c_str(), 0600);
         return std::pair{rig.typed("a.txt"), rig.typed("fifo")};
     }},
    {"a target that another conversion holds", 70, "Permission denied",
     [](ProgramRig& rig, UniqueFd& held) {
         // The lock belongs to this open of the file, not to the process, so it conflicts with
         // another open of b.txt even from the same process.
         held.reset(::open(rig.onDisk("b.txt").c_str(), O_RDWR | O_CLOEXEC));
         struct flock lock {};
         lock.l_type = F_WRLCK;
         lock.l_whence = SEEK_SET;
         ::fcntl(held.get(), F_OFD_SETLK, &lock);
         return std::pair{rig.typed("a.txt"), rig.typed("b.txt")};
     }},
};

TEST(RefusedNames, AtTheTerminalAreAskedForAgainAndTheTargetIsUntouched) {
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        ProgramRig rig;
        const std::string source = sampleBytes(500);
        writeFile(rig.onDisk("a.txt"), source);
        writeFile(rig.onDisk("b.txt"), "old");
        // Lives until the end of the iteration: closing it earlier would release the lock or the
        // pipe before the run meets it.
        UniqueFd held;
        const auto [sourceName, targetName] = refusal.prepare(rig, held);
        rig.typeName(sourceName);
        rig.typeName(targetName);
        // The second pair answers the repeated question; both names are asked for again, even if
        // just one was refused.
        rig.typeName(rig.typed("a.txt"));
        rig.typeName(rig.typed("c.txt"));
        rig.keyboard.pressFunctionKey(1);

        EXPECT_EQ(rig.run(), 0);

        EXPECT_EQ(rig.display.trimmedRow(4), test::badPathText.view());
        EXPECT_TRUE(test::showsMenuAt(rig.display, 7));
        EXPECT_TRUE(test::holdsBytes(rig.onDisk("b.txt"), "old"));
        EXPECT_TRUE(test::holdsBytes(rig.onDisk("c.txt"), convertedBytes(source, 1)));
    }
}

TEST(RefusedNames, FromRedirectedInputEndWithTheReportBeforeTheMenu) {
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        ProgramRig rig(true, false);
        writeFile(rig.onDisk("a.txt"), "text");
        writeFile(rig.onDisk("b.txt"), "old");
        UniqueFd held;
        const auto [sourceName, targetName] = refusal.prepare(rig, held);
        rig.streams.addInput(sourceName + "\r" + targetName + "\r");
        rig.keyboard.pressFunctionKey(1);

        EXPECT_EQ(rig.run(), refusal.number);

        EXPECT_GT(test::rowStartingWith(rig.display, std::string(refusal.text) + " in module QTS"),
                  0);
        EXPECT_EQ(rig.keyboard.scriptLeft(), 1u); // the menu was never reached
        EXPECT_TRUE(test::holdsBytes(rig.onDisk("b.txt"), "old"));
        EXPECT_TRUE(test::holdsBytes(rig.onDisk("a.txt"), "text"));
    }
}

// A piped name that line entry cannot take whole is an error: its first 255 bytes name
// another file, which must not be opened.
TEST(RefusedNames, APipedNameLongerThanTheLineIsAnErrorAndNothingIsOpened) {
    ProgramRig rig(true, false);
    writeFile(rig.onDisk("a.txt"), "text");
    const std::string prefix = rig.typed("");
    const std::string cut = std::string(255 - prefix.size(), 'v');
    writeFile(rig.onDisk(cut), "another file");
    rig.streams.addInput(rig.typed("a.txt") + "\r" + rig.typed(cut) + "tail\r");
    rig.keyboard.pressFunctionKey(1);

    EXPECT_EQ(rig.run(), 23);

    EXPECT_GT(test::rowStartingWith(rig.display, "Line buffer overflow in module QTS"), 0);
    EXPECT_TRUE(test::holdsBytes(rig.onDisk(cut), "another file"));
    EXPECT_EQ(rig.keyboard.scriptLeft(), 1u);
}

// While the run writes the target, another conversion of it is refused.
TEST(RefusedNames, TheTargetStaysLockedThroughTheRun) {
    ProgramRig rig;
    const std::string source = sampleBytes(3 * 256 * 1024);
    writeFile(rig.onDisk("a.txt"), source);
    rig.typeName(rig.typed("a.txt"));
    rig.typeName(rig.typed("a.txt")); // in place: source and target one file
    rig.keyboard.pressFunctionKey(2);
    // Stays -1 until the lock is tried, then becomes 0 if it was granted and 1 if refused, so the
    // final check also fails when the bar never reached the awaited state.
    int lockRefused = -1;
    rig.display.onRefresh([&](const test::MemoryDisplay& display) {
        if (lockRefused >= 0 || display.attribute(test::barRow, 1) != 0x0A) return;
        // A separate open is a lock owner of its own, so a lock held by the run can refuse it even
        // inside one process.
        const UniqueFd other(::open(rig.onDisk("a.txt").c_str(), O_RDWR | O_CLOEXEC));
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        // Only EAGAIN counts as a refusal by a held lock; another failure of fcntl gives 0 and
        // fails the test.
        lockRefused = ::fcntl(other.get(), F_OFD_SETLK, &lock) != 0 && errno == EAGAIN;
    });

    EXPECT_EQ(rig.run(), 0);

    EXPECT_EQ(lockRefused, 1);
    EXPECT_TRUE(test::holdsBytes(rig.onDisk("a.txt"), convertedBytes(source, 2)));
}

} // namespace
} // namespace qts
