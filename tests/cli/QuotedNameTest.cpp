// Names in messages are quoted as GNU tools quote them (coreutils' cat gave the forms below),
// so that no byte of a name can steer the terminal; --detect writes names byte for byte into
// a pipe and quoted to a terminal.
#include "cli/CliRun.h"
#include "cli/QuotedName.h"
#include "cli/StreamSpawn.h"
#include "posix/UniqueFd.h"
#include "support/FileBytes.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace qts {
namespace {

TEST(QuotedName, QuotesAsGnuToolsQuote) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain.txt", "plain.txt"},
        {"a,b@c%d+e-f.g/h_i]{j}~", "a,b@c%d+e-f.g/h_i]{j}~"},
        {"\xd1\x80\xd1\x83.txt", "\xd1\x80\xd1\x83.txt"},
        {"a b", "'a b'"},
        {"a:b", "'a:b'"},
        {"a=b", "'a=b'"},
        {"~x", "'~x'"},
        {"#a", "'#a'"},
        {"a#", "a#"},
        {"a$b", "'a$b'"},
        {"a'b", "\"a'b\""},
        {"a'b$c", "'a'\\''b$c'"},
        {"", "''"},
        {"a\tb", "'a'$'\\t''b'"},
        {"a\nb", "'a'$'\\n''b'"},
        {"a\x01" "b", "'a'$'\\001''b'"},
        {"a\x7f" "b", "'a'$'\\177''b'"},
        {"a\x9b" "b", "'a'$'\\233''b'"},            // a stray byte: the 8-bit CSI
        {"\xc2\x9b[2J", "''$'\\302\\233''[2J'"},    // U+009B, the CSI as a character
        {"\xff", "''$'\\377'"},
        {"\xe2\x80\xa8", "''$'\\342\\200\\250'"},  // the line separator
        {"x\xe2\x80\xaey", "'x'$'\\342\\200\\256''y'"}, // right-to-left override
        {"x\"y\x01", "'x\"y'$'\\001'"},
    };
    for (const auto& [name, quoted] : cases) EXPECT_EQ(quotedName(name), quoted) << quoted;
    EXPECT_EQ(quotedAlways("plain"), "'plain'");
    EXPECT_EQ(quotedAlways("a\x1b"), "'a'$'\\033'");
}

TEST(QuotedName, AMessageNeverShowsANameRaw) {
    test::TemporaryFolder folder;
    const std::string name = folder / "\xc2\x9b" "2J\x9b.txt";
    test::CliOptions options;
    options.args = {"-f", "cp866", "-t", "cp1251", name};
    const test::CliRun run = test::runCli(options);
    EXPECT_EQ(run.status, 53);
    EXPECT_EQ(run.err, "qts-decoder: " + quotedName(name) + ": cannot open: No such file or directory\n");
    EXPECT_EQ(run.err.find("\xc2\x9b"), std::string::npos);
    EXPECT_EQ(run.err.find("\x9b."), std::string::npos);
}

// A script reads the names --detect writes back: into a pipe or a file they go byte for byte.
TEST(QuotedName, DetectWritesNamesByteForByteIntoAFile) {
    test::TemporaryFolder folder;
    const std::string name = folder / "a b\x01\x9b\xd1\x80.txt";
    test::writeFile(name, "plain\n");
    test::CliOptions options;
    options.args = {"--detect", name};
    const test::CliRun run = test::runCli(options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, name + ": ASCII\n");
}

TEST(QuotedName, DetectQuotesNamesToATerminal) {
    test::TemporaryFolder folder;
    const std::string name = folder / "a\x1b[2J\xc2\x9b.txt";
    test::writeFile(name, "plain\n");
    const test::PseudoTerminal terminal;
    const std::string errName = folder / "err";
    const UniqueFd err(::open(errName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    const int status = test::runWithStreams({"--detect", name},
                                            {test::closedStream, terminal.slave.get(), err.get()});
    EXPECT_EQ(status, 0);
    const std::string shown = terminal.readAvailable();
    EXPECT_EQ(shown, quotedName(name) + ": ASCII\r\n");
}

} // namespace
} // namespace qts
