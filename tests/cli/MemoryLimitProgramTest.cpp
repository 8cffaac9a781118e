// Under a limit on memory the program either converts or says that it ran out of memory;
// it is never killed by it, and a target it did not finish stays as it was.
#include "cli/CliRun.h"
#include "support/FileBytes.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace qts {
namespace {

namespace fs = std::filesystem;
using test::readFile;

constexpr bool sanitized =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif

TEST(MemoryLimitProgram, EveryLimitConvertsOrSaysMemoryRanOut) {
    if (sanitized) GTEST_SKIP() << "a sanitizer's shadow memory alone is more than the limits";
    // Lines of CP866 capitals А..Я, many blocks long, and their UTF-8 form.
    std::string cp866, utf8;
    for (std::size_t i = 0; cp866.size() < (3u << 20); ++i) {
        if (i % 64 == 63) {
            cp866 += '\n';
            utf8 += '\n';
            continue;
        }
        const unsigned letter = static_cast<unsigned>(i % 32);
        cp866 += static_cast<char>(0x80 + letter);
        const char32_t c = U'\u0410' + letter;
        utf8 += static_cast<char>(0xC0 | (c >> 6));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
    test::TemporaryFolder folder;
    const std::string input = folder / "in.txt", output = folder / "out.txt";
    std::ofstream(input, std::ios::binary) << cp866;
    const std::string before = "the target as it was\n";
    // From too little to start to enough for every worker, in steps finer than its buffers;
    // finer still where the program has just loaded and next to no heap is left.
    for (std::uint64_t kib = 8000; kib <= 26000; kib += kib < 9500 ? 25 : 500) {
        SCOPED_TRACE(std::to_string(kib) + " KiB of address space");
        std::ofstream(output, std::ios::binary | std::ios::trunc) << before;
        const test::CliRun run =
            test::runCli({.args = {"-f", "cp866", "-t", "utf-8", "-o", output, input},
                          .input = "",
                          .inputFromPipe = false,
                          .fileSizeLimit = 0,
                          .asNobody = false,
                          .environment = {},
                          .limits = {{RLIMIT_AS, kib << 10}}});
        ASSERT_TRUE(run.exited) << "killed by signal " << run.status;
        if (run.status == 0) {
            EXPECT_TRUE(readFile(output) == utf8);
            continue;
        }
        // Too little to load the program at all ends before it runs, with 127 from the loader.
        if (run.status == 127) continue;
        EXPECT_EQ(run.status, 85) << run.err;
        EXPECT_NE(run.err.find("not enough memory"), std::string::npos) << run.err;
        EXPECT_EQ(readFile(output), before);
    }
}

} // namespace
} // namespace qts
