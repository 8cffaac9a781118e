#pragma once

#include "codepages/CodePage.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qts {

// What a command line asks for.
enum class Action { Help, Version, List, Convert, Detect };

// Where the result of a conversion goes.
enum class Destination { StandardOutput, OutputFile, InPlace };

struct Options {
    Action action = Action::Convert;
    std::optional<CodePage> from; // nothing with `-f auto`: each input is detected
    CodePage to = CodePage::Utf8;
    Destination destination = Destination::StandardOutput;
    std::string output;              // with Destination::OutputFile
    std::vector<std::string> inputs; // "-" is standard input; none means standard input
    bool lettersOnly = false;
    bool strict = false;
    bool omit = false;   // -c, //IGNORE: a character the target lacks is left out, as iconv -c
    bool silent = false; // -s: no count of look-alikes or of what was left out
    bool verbose = false;
    // --repair: each input's chain of wrong readings is found and undone before it converts
    // (with -f auto's detection when there is none); with --detect, the chain is named.
    bool repair = false;
};

// A command line the program does not take, with what is wrong in the user's words.
struct UsageError {
    std::string message;
};

// Parses the arguments (without the program's name) with getopt_long, as iconv spells
// its options (-c, -s, //TRANSLIT and //IGNORE among them). Not reentrant: getopt keeps its state in the C library.
std::variant<Options, UsageError> parseOptions(std::span<const std::string_view> args);

} // namespace qts
