#include "cli/Options.h"

#include "cli/QuotedName.h"
#include "codepages/CodePageCharacters.h"
#include "codepages/CodePageNames.h"

#include <getopt.h>

#include <algorithm>
#include <cstdlib>

namespace qts {

namespace {

enum LongOnly : int {
    helpOption = 256,
    versionOption,
    lettersOption,
    strictOption,
    detectOption,
    repairOption,
};

constexpr char shortOptions[] = ":f:t:o:ilvcs";

constexpr option longOptions[] = {
    {"from-code", required_argument, nullptr, 'f'},
    {"to-code", required_argument, nullptr, 't'},
    {"output", required_argument, nullptr, 'o'},
    {"in-place", no_argument, nullptr, 'i'},
    {"list", no_argument, nullptr, 'l'},
    {"verbose", no_argument, nullptr, 'v'},
    {"silent", no_argument, nullptr, 's'},
    {"letters", no_argument, nullptr, lettersOption},
    {"strict", no_argument, nullptr, strictOption},
    {"detect", no_argument, nullptr, detectOption},
    {"repair", no_argument, nullptr, repairOption},
    {"help", no_argument, nullptr, helpOption},
    {"version", no_argument, nullptr, versionOption},
    {nullptr, 0, nullptr, 0},
};

// The long options `word` ("--name" or "--name=value") can stand for, as getopt_long
// matches them: the one of that exact name, else every one the name abbreviates.
std::vector<const option*> candidates(std::string_view word) {
    const std::string_view name = word.substr(2, word.find('=') - 2);
    std::vector<const option*> found;
    for (const option& candidate : longOptions) {
        if (candidate.name == nullptr) break;
        const std::string_view full = candidate.name;
        if (full == name) return {&candidate};
        if (full.starts_with(name)) found.push_back(&candidate);
    }
    return found;
}

// Whether the short option `letter` takes a value.
bool takesValue(char letter) noexcept {
    const std::string_view known = shortOptions;
    const std::size_t at = known.find(letter, 1);
    return letter != ':' && at != std::string_view::npos && at + 1 < known.size() &&
           known[at + 1] == ':';
}

// The arguments with every cluster of short options ("-zv") split into one word each ("-z",
// "-v"), values left where they are. getopt_long then takes whole words only, so the word
// before optind is always the one it stopped at: inside a cluster it would be the word
// before the cluster.
std::vector<std::string> separated(std::span<const std::string_view> args) {
    // With POSIXLY_CORRECT set, getopt_long ends the options at the first other word.
    const bool posixOrder = std::getenv("POSIXLY_CORRECT") != nullptr;
    std::vector<std::string> words;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view word = args[i];
        const bool valueFollows = i + 1 < args.size();
        if (word == "--") {
            words.insert(words.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            break;
        }
        if (word.starts_with("--")) {
            words.emplace_back(word);
            const std::vector<const option*> found = candidates(word);
            if (word.find('=') == std::string_view::npos && found.size() == 1 &&
                found.front()->has_arg == required_argument && valueFollows)
                words.emplace_back(args[++i]);
            continue;
        }
        if (!word.starts_with('-') || word.size() == 1) {
            words.emplace_back(word);
            if (posixOrder) {
                words.insert(words.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                             args.end());
                break;
            }
            continue;
        }
        for (std::size_t j = 1; j < word.size(); ++j) {
            if (!takesValue(word[j])) {
                words.push_back(std::string{'-', word[j]});
                continue;
            }
            words.push_back("-" + std::string(word.substr(j)));
            if (j + 1 == word.size() && valueFollows) words.emplace_back(args[++i]);
            break;
        }
    }
    return words;
}

// What getopt_long found wrong with `word`, the argument it stopped at, worded as GNU
// tools word it; `missingValue` when an option that needs a value came without one.
// getopt_long's own messages would go to the process's standard error, not to the
// stream the command line reports on.
std::string refusal(bool missingValue, std::string_view word) {
    if (!word.starts_with("--")) {
        // A short option, maybe one of a cluster: getopt_long names it in optopt.
        const std::string letter = quotedAlways(std::string(1, static_cast<char>(optopt)));
        return missingValue ? "option requires an argument -- " + letter
                            : "invalid option -- " + letter;
    }
    const std::vector<const option*> found = candidates(word);
    if (found.empty()) return "unrecognized option " + quotedAlways(word);
    if (found.size() > 1) {
        std::string text = "option " + quotedAlways(word.substr(0, word.find('='))) +
                           " is ambiguous; possibilities:";
        for (const option* candidate : found) text += " '--" + std::string(candidate->name) + "'";
        return text;
    }
    const std::string full = "'--" + std::string(found.front()->name) + "'";
    return missingValue ? "option " + full + " requires an argument"
                        : "option " + full + " doesn't allow an argument";
}

// Everything the options said, before it is checked as a whole.
struct Given {
    std::optional<std::string> from, to, output;
    bool inPlace = false, list = false, help = false, version = false, detect = false, repair = false;
    bool letters = false, strict = false, verbose = false, omit = false, silent = false;
};

constexpr char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b) noexcept {
    return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
               return lower(x) == lower(y);
           });
}

// A target as iconv takes it: a code page, then maybe //TRANSLIT and //IGNORE in any order
// and case. The look-alikes are this program's transliteration; IGNORE alone leaves out
// what the target lacks.
struct Target {
    std::string page;
    bool translit = false, ignore = false;
};

std::optional<Target> targetOf(std::string_view given) {
    Target target;
    const std::size_t suffix = given.find("//");
    target.page = given.substr(0, suffix);
    if (suffix == std::string_view::npos) return target;
    std::string_view rest = given.substr(suffix);
    while (!rest.empty()) {
        const std::size_t start = rest.find_first_not_of('/');
        if (start == std::string_view::npos) break;
        rest = rest.substr(start);
        const std::string_view word = rest.substr(0, rest.find('/'));
        if (sameIgnoringCase(word, "translit")) target.translit = true;
        else if (sameIgnoringCase(word, "ignore")) target.ignore = true;
        else return std::nullopt;
        rest = rest.substr(word.size());
    }
    return target;
}

UsageError unknownCodePage(std::string_view name) {
    return UsageError{"unknown code page " + quotedAlways(name) + " (qts-decoder -l lists them)"};
}

std::variant<Options, UsageError> checked(const Given& given, std::vector<std::string> inputs) {
    Options options;
    options.verbose = given.verbose;
    options.inputs = std::move(inputs);
    if (given.help) {
        options.action = Action::Help;
        return options;
    }
    if (given.version) {
        options.action = Action::Version;
        return options;
    }
    const bool converts = given.from || given.to || given.output || given.inPlace ||
                          given.letters || given.strict || given.omit;
    if (given.list) {
        if (converts || given.detect || given.repair || !options.inputs.empty())
            return UsageError{"-l (--list) takes nothing else"};
        options.action = Action::List;
        return options;
    }
    // No file has an empty name: a slip of the command line (an unset variable, say), for
    // --detect as for a conversion.
    for (const std::string& input : options.inputs)
        if (input.empty()) return UsageError{"an empty file name"};
    if (given.detect) {
        if (converts)
            return UsageError{"--detect takes no -f, -t, -o, -i, -c, --letters or --strict"};
        options.action = Action::Detect;
        options.repair = given.repair;
        return options;
    }
    if (given.repair) {
        if (given.from && !sameIgnoringCase(*given.from, "auto"))
            return UsageError{"--repair tells the code page of each input itself: give no -f, or -f auto"};
        if (given.letters) return UsageError{"--repair and --letters exclude each other"};
        options.repair = true;
    }
    if (!given.from && !given.repair) return UsageError{"no code page to convert from: give -f (--from-code)"};
    if (!given.to) return UsageError{"no code page to convert to: give -t (--to-code)"};
    if (given.from && !sameIgnoringCase(*given.from, "auto")) {
        options.from = codePageByName(*given.from);
        if (!options.from) return unknownCodePage(*given.from);
    }
    const auto target = targetOf(*given.to);
    const auto to = target ? codePageByName(target->page) : std::nullopt;
    if (!to) return unknownCodePage(*given.to);
    options.to = *to;
    options.omit = (given.omit || target->ignore) && !target->translit;
    if (options.omit && given.strict)
        return UsageError{"-c (or //IGNORE) and --strict exclude each other"};
    options.silent = given.silent;
    if (given.output && given.inPlace) return UsageError{"-o and -i exclude each other"};
    if (given.output && *given.output != "-") {
        if (given.output->empty()) return UsageError{"-o needs the name of a file"};
        options.destination = Destination::OutputFile;
        options.output = *given.output;
    }
    if (given.inPlace) {
        if (options.inputs.empty()) return UsageError{"-i needs the names of the files to convert"};
        if (std::ranges::find(options.inputs, "-") != options.inputs.end())
            return UsageError{"-i cannot convert standard input in place"};
        options.destination = Destination::InPlace;
    }
    if (given.letters && given.strict) return UsageError{"--letters and --strict exclude each other"};
    if (given.letters && ((options.from && !isSingleByte(*options.from)) || !isSingleByte(options.to)))
        return UsageError{"--letters converts between the single-byte code pages only"};
    options.lettersOnly = given.letters;
    options.strict = given.strict;
    return options;
}

} // namespace

std::variant<Options, UsageError> parseOptions(std::span<const std::string_view> args) {
    // getopt_long permutes its vector: it gets copies of its own.
    std::vector<std::string> words{"qts-decoder"};
    const std::vector<std::string> split = separated(args);
    words.insert(words.end(), split.begin(), split.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    Given given;
    opterr = 0;
    optind = 0; // starts the scan afresh, also for a second command line in one process
    for (int option; (option = ::getopt_long(static_cast<int>(words.size()), argv.data(),
                                             shortOptions, longOptions, nullptr)) != -1;) {
        switch (option) {
        case 'f': given.from = optarg; break;
        case 't': given.to = optarg; break;
        case 'o': given.output = optarg; break;
        case 'i': given.inPlace = true; break;
        case 'l': given.list = true; break;
        case 'v': given.verbose = true; break;
        case 'c': given.omit = true; break;
        case 's': given.silent = true; break;
        case lettersOption: given.letters = true; break;
        case strictOption: given.strict = true; break;
        case detectOption: given.detect = true; break;
        case repairOption: given.repair = true; break;
        case helpOption: given.help = true; break;
        case versionOption: given.version = true; break;
        case ':':
        default: return UsageError{refusal(option == ':', argv[optind - 1])};
        }
    }
    std::vector<std::string> inputs;
    for (int i = optind; i < static_cast<int>(words.size()); ++i) inputs.emplace_back(argv[i]);
    return checked(given, std::move(inputs));
}

} // namespace qts
