#include "cli/CommandLine.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace qts {
namespace {

constexpr std::string_view usageLine = "Usage: qts-decoder [--help | --version]\n";

constexpr std::string_view helpBody =
    "Convert a Russian text file between the Cyrillic code pages CP866 (Dos),\n"
    "Windows-1251 (Win) and KOI8-R (Koi-8); the Linux edition of the DOS utility\n"
    "QTS-Decoder v2.0.\n"
    "\n"
    "The program is interactive. Started without arguments, it asks in the terminal\n"
    "for the name of the source file and the name of the target file, and then for\n"
    "the direction:\n"
    "\n"
    "  F1  Dos => Win     CP866 to Windows-1251\n"
    "  F2  Win => Dos     Windows-1251 to CP866\n"
    "  F3  Dos => Koi-8   CP866 to KOI8-R\n"
    "  F4  Koi-8 => Dos   KOI8-R to CP866\n"
    "\n"
    "Only the 66 letters of the Russian alphabet change; every other byte is copied\n"
    "as it is.\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "Exit status:\n"
    "  0    the file was converted (or --help, --version)\n"
    "  2    an argument the program does not take\n"
    "  130  the program was stopped with Ctrl-C\n"
    "  any other: the number of the run-time error reported, for instance\n"
    "       53 File not found, 61 Disk full, 76 Path not found\n"
    "\n"
    "Full documentation: man qts-decoder\n";

constexpr int writeFailure = 1;

// A help or version text that cannot be written (a full disk, a closed pipe) must not
// end as a success.
int finishOutput(std::FILE* out, std::FILE* err) {
    if (std::fflush(out) == 0 && !std::ferror(out)) return 0;
    const int failure = errno != 0 ? errno : EIO;
    std::fprintf(err, "qts-decoder: write error: %s\n", std::strerror(failure));
    return writeFailure;
}

void write(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

} // namespace

std::optional<int> handleCommandLine(std::span<const std::string_view> args, std::FILE* out,
                                     std::FILE* err) {
    if (args.empty()) return std::nullopt;
    if (args.size() == 1 && args[0] == "--help") {
        write(out, usageLine);
        write(out, helpBody);
        return finishOutput(out, err);
    }
    if (args.size() == 1 && args[0] == "--version") {
        write(out, "qts-decoder " QTS_VERSION "\n");
        return finishOutput(out, err);
    }
    // The argument itself is not echoed: it may hold bytes that a terminal would obey.
    write(err, usageLine);
    std::fflush(err);
    return commandLineMisuse;
}

std::optional<int> handleCommandLine(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return handleCommandLine(args, stdout, stderr);
}

} // namespace qts
