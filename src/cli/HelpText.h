/*
 * Holds the two fixed texts that tell a user how to call the program: a short synopsis and the
 * full help. Both are views of string literals, so they last for the whole run and need no
 * allocation. Neither is built from the option table or the status constants, so a change to an
 * option, a code page name or an exit status has to be made here by hand as well.
 */
#pragma once

#include <string_view>

namespace qts {

// The bars follow what the option check refuses: -o with -i, --letters with --strict, and -l or
// --detect together with a conversion. The help below does not contain these lines, so a place
// that needs both texts has to write this one too.
inline constexpr std::string_view usageText =
    "Usage: qts-decoder -f FROM -t TO [-o OUTPUT | -i] [--letters|--strict] [FILE...]\n"
    "       qts-decoder --detect [-v] [FILE...]\n"
    "       qts-decoder -l | --help | --version\n"
    "       qts-decoder                    (the interactive program)\n";

// Adjacent literals join with nothing between them, so a line left without its own \n runs into
// the next. Option descriptions start after 24 characters: two spaces, the 20 of "-f,
// --from-code=FROM" and two more. The 66 letters are the 33 of the Russian alphabet in both cases.
// Statuses 2, 80, 81 and 82 repeat commandLineMisuse, unmappableCharacter, invalidUtf8 and
// unknownCodePage.
inline constexpr std::string_view helpText =
    "Convert Russian text between the code pages CP866 (Dos), Windows-1251 (Win),\n"
    "KOI8-R (Koi-8) and UTF-8, and tell which of them a file is in.\n"
    "\n"
    "With no FILE, or when FILE is -, read standard input. Several FILEs go to\n"
    "standard output one after the other, as with cat and iconv.\n"
    "\n"
    "  -f, --from-code=FROM  the code page of the input; auto: detect each input\n"
    "  -t, --to-code=TO      the code page to write\n"
    "  -o, --output=OUTPUT   write to OUTPUT instead of standard output\n"
    "  -i, --in-place        convert each FILE in place\n"
    "      --letters         change only the 66 Russian letters, as the interactive\n"
    "                        program does (single-byte code pages only)\n"
    "      --strict          a character the target lacks is an error, not a\n"
    "                        look-alike; nothing is written for that input\n"
    "      --detect          print the code page of each FILE: CP866, CP1251,\n"
    "                        KOI8-R, UTF-8, ASCII or unknown\n"
    "  -v, --verbose         --detect and -f auto: add the confidence and the\n"
    "                        runner-up (for unknown only a best guess, if any)\n"
    "  -l, --list            list the code pages and their names\n"
    "      --help            display this help and exit\n"
    "      --version         output version information and exit\n"
    "\n"
    "Code pages, in any case: cp866 (866, ibm866, dos), cp1251 (1251, windows-1251,\n"
    "win), koi8-r (koi8r, koi8, koi-8), utf-8 (utf8).\n"
    "\n"
    "A character the target lacks becomes its nearest ASCII look-alike (box drawing\n"
    "+ - |, quotes \", dashes -), counted on standard error; between single-byte\n"
    "pages lengths never change. Input that is not valid UTF-8 is an error.\n"
    "-o and -i write a new file beside the target and rename it over the target only\n"
    "when it is complete: a failure or an interruption leaves the target as it was.\n"
    "A target the user may not write is refused (status 75); -i converts regular\n"
    "files only.\n"
    "-f auto writes ASCII, and an input already in TO, unchanged (saying so for the\n"
    "latter); an input whose code page it cannot tell is refused (status 82).\n"
    "Detection reads at most the first MiB of each input.\n"
    "\n"
    "Started without arguments, the program is interactive: it asks in the terminal\n"
    "for a source and a target file, then for the direction with a function key:\n"
    "  F1  Dos => Win     F2  Win => Dos     F3  Dos => Koi-8     F4  Koi-8 => Dos\n"
    "and changes only the 66 letters of the Russian alphabet.\n"
    "\n"
    "Exit status:\n"
    "  0    every input was converted (or --help, --version, -l, --detect)\n"
    "  2    a command line the program does not take\n"
    "  80   --strict: a character the target code page lacks\n"
    "  81   input that is not valid UTF-8\n"
    "  82   -f auto: the code page of an input could not be told\n"
    "  130  the interactive program was stopped with Ctrl-C\n"
    "  any other: the number of the run-time error, for instance\n"
    "       53 File not found, 61 Disk full, 75 Path/File access error,\n"
    "       76 Path not found\n"
    "\n"
    "Full documentation: man qts-decoder, or before installing, from the source tree:\n"
    "man -l docs/qts-decoder.1\n";

} // namespace qts
