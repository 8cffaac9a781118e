#include "PtyHarness.h"
#include "support/FifoDrain.h"
#include "support/FileBytes.h"
#include "support/IconvOracle.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qts::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::string_view menuRow =
    "F1: Dos => Win   F2: Win => Dos   F3: Dos => Koi-8   F4: Koi-8 => Dos";
constexpr std::string_view badPath = "Неправильно указан путь!";
constexpr std::size_t blockSize = 256 * 1024;

constexpr bool sanitized =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif

// A limit under which no helper thread of the program may start.
struct Limit {
    const char* what;
    std::vector<std::pair<int, rlim_t>> limits;
    uid_t user;    // 0: as the test runs
    bool possible; // in this build, as this user
};

// A sanitizer's shadow memory alone is more than the memory limit allows. The plain users are
// ones that no other process has (each test its own, as tests run side by side), so that the
// program is its user's only process and cannot have a second thread.
std::vector<Limit> limitsFor(uid_t plainUser) {
    return {{"20000 KiB of address space", {{RLIMIT_AS, 20000 << 10}}, 0, !sanitized},
            {"one process of a plain user", {{RLIMIT_NPROC, 1}}, plainUser, ::geteuid() == 0}};
}

// Limits under which some of the program's threads start and others do not, or start and
// find no room for their buffers.
std::vector<Limit> littleRoomLimits() {
    std::vector<Limit> limits;
    for (const rlim_t kib : {20500, 21000, 22000, 24000, 28000})
        limits.push_back({"a little more than 20000 KiB of address space", {{RLIMIT_AS, kib << 10}},
                          0, !sanitized});
    return limits;
}

// Each case in a folder of its own that the plain user may write.
struct Room {
    TemporaryFolder folder;
    Room() { fs::permissions(folder.path(), fs::perms::all); }
};

PtyOptions programUnder(const Limit& limit, const Room& room) {
    return {.program = decoderProgram(),
            // The leak checker needs a thread of its own at the end, which the limits refuse.
            .env = {{"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}},
            .workingDirectory = room.folder.path().string(),
            .timeout = 30s,
            .user = limit.user,
            .limits = limit.limits};
}

void typeNames(PtySession& s, int row, std::string_view source, std::string_view target) {
    s.waitForTextOnRow(row, "Открыть исходный файл:");
    s.typeLine(source);
    s.waitForTextOnRow(row + 1, "Сохранить текст в файл:");
    s.typeLine(target);
}

ExitStatus endKeyWait(PtySession& s) {
    s.idle(500ms); // keys in the pause before the wait do not count
    for (int attempt = 0; attempt < 20 && s.running(); ++attempt) {
        s.typeText("k");
        (void)s.tryWaitUntil([&s] { return !s.running(); }, 1s);
    }
    return s.waitExit();
}

void expectTerminalGivenBack(PtySession& s) {
    EXPECT_EQ(s.terminalModes(), s.initialTerminalModes());
    EXPECT_FALSE(s.alternateScreen());
    EXPECT_TRUE(s.cursor().visible);
}

// With room for some threads and not for all, or for threads and not for all their buffers,
// a file of many blocks converts to iconv's bytes and the program ends as it does without
// limits: a worker that finds no room for its buffers leaves its blocks to the others.
TEST(NoRoomForThreads, ALittleRoomForThreadsConvertsAsIconvDoes) {
    std::string cp866;
    for (std::size_t i = 0; cp866.size() < 12 * blockSize + 1000; ++i) {
        const auto letter = static_cast<unsigned char>(i % 64); // А..я
        cp866 += static_cast<char>(letter < 48 ? 0x80 + letter : 0xE0 + letter - 48);
        if (i % 70 == 69) cp866 += '\n';
    }
    IconvOracle oracle("CP866", "CP1251");
    const IconvOracle::Result expected =
        oracle.convert({reinterpret_cast<const std::uint8_t*>(cp866.data()), cp866.size()});
    ASSERT_TRUE(expected.converted);
    const std::string cp1251(expected.bytes.begin(), expected.bytes.end());
    bool allPossible = true;
    for (const Limit& limit : littleRoomLimits()) {
        if (!limit.possible) {
            allPossible = false;
            continue;
        }
        SCOPED_TRACE(std::to_string(limit.limits.front().second >> 10) + " KiB");
        Room room;
        writeFile(room.folder / "letter.txt", cp866);
        PtySession s(programUnder(limit, room));
        typeNames(s, 2, "letter.txt", "out.txt");
        s.waitForRow(4, menuRow);
        s.functionKey(1);
        s.waitForRow(8, "Готово!");
        EXPECT_EQ(s.waitExit(), ExitStatus::exited(0)) << s.dump();
        EXPECT_TRUE(readFile(room.folder / "out.txt") == cp1251);
        expectTerminalGivenBack(s);
    }
    if (!allPossible) GTEST_SKIP() << "a limit that this build or user cannot try";
}

// Without room for a thread the whole dialogue runs on the main flow: a wrong name rings its
// tone and asks again, the names are typed, F1 converts a file of many blocks and the
// program ends as it does with its threads.
TEST(NoRoomForThreads, TheDialogueRunsAndConvertsOnTheMainFlow) {
    std::string cp866, cp1251;
    for (std::size_t i = 0; cp866.size() < 3 * blockSize + 1000; ++i) {
        const auto letter = static_cast<unsigned char>(i % 64); // А..я
        cp866 += static_cast<char>(letter < 48 ? 0x80 + letter : 0xE0 + letter - 48);
        cp1251 += static_cast<char>(0xC0 + letter);
    }
    bool allPossible = true;
    for (const Limit& limit : limitsFor(64998)) {
        if (!limit.possible) {
            allPossible = false;
            continue;
        }
        SCOPED_TRACE(limit.what);
        Room room;
        writeFile(room.folder / "letter.txt", cp866);
        PtySession s(programUnder(limit, room));
        typeNames(s, 2, "missing.txt", "out.txt");
        s.waitForRow(4, badPath);
        // No thread of its own can make a tone on a pseudo-terminal: the bell is rung.
        if (limit.user != 0) {
            EXPECT_GE(s.bells(), 1);
        }
        typeNames(s, 5, "letter.txt", "out.txt");
        s.waitForRow(7, menuRow);
        s.functionKey(1);
        s.waitForRow(11, "Готово!");
        EXPECT_EQ(s.waitExit(), ExitStatus::exited(0)) << s.dump();
        EXPECT_TRUE(readFile(room.folder / "out.txt") == cp1251);
        expectTerminalGivenBack(s);
    }
    if (!allPossible) GTEST_SKIP() << "a limit that this build or user cannot try";
}

// The keys are read between the blocks of a run: Ctrl-C pressed while a block waits for a
// slow target breaks the run at the next block boundary at the latest, before the rest of
// the source is written.
TEST(NoRoomForThreads, CtrlCDuringTheRunIsSeenBetweenBlocks) {
    bool allPossible = true;
    for (const Limit& limit : limitsFor(64997)) {
        if (!limit.possible) {
            allPossible = false;
            continue;
        }
        SCOPED_TRACE(limit.what);
        Room room;
        writeFile(room.folder / "letter.txt", std::string(6 * blockSize, '\x80')); // "А"
        const std::string fifo = room.folder / "pipe";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
        ASSERT_EQ(::chmod(fifo.c_str(), 0666), 0);
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        PtySession s(programUnder(limit, room));
        typeNames(s, 2, "letter.txt", "pipe");
        s.waitForRow(4, menuRow);
        s.functionKey(1);
        std::string received = drain(reader, blockSize, 10s);
        ASSERT_EQ(received.size(), blockSize) << s.dump();
        s.idle(300ms); // the next block fills the pipe, and its write waits for the reader
        s.unichar(U'c', VTERM_MOD_CTRL);
        s.idle(100ms);
        // On the main flow nothing reads the keys while a write waits: the block goes on
        // once the reader takes it, and the break comes before the next one.
        received += drain(reader, blockSize, 2s);
        s.waitForTextOnRow(6, "*Break*");
        EXPECT_EQ(endKeyWait(s), ExitStatus::exited(130));
        received += drain(reader, 0, 10s);
        ::close(reader);
        EXPECT_LE(received.size(), 2 * blockSize);
        EXPECT_EQ(received, std::string(received.size(), '\xC0')); // "А" in Windows-1251
        expectTerminalGivenBack(s);
    }
    if (!allPossible) GTEST_SKIP() << "a limit that this build or user cannot try";
}

} // namespace
} // namespace qts::test
