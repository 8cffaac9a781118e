#!/usr/bin/env python3
"""Writes src/codepages/CodePageTables.h: the characters of bytes 80h-FFh of every
single-byte code page, as glibc's iconv reads each byte. Run from the top of the tree:
    scripts/make-code-page-tables.py > src/codepages/CodePageTables.h
"""
import subprocess
import sys

# (name of the table in the code, the page's name to iconv, comment)
PAGES = [
    ("cp866High", "CP866", "CP866"),
    ("windows1251High", "CP1251", "Windows-1251"),
    ("koi8rHigh", "KOI8-R", "KOI8-R"),
    ("koi8uHigh", "KOI8-U", "KOI8-U"),
    ("koi8ruHigh", "KOI8-RU", "KOI8-RU"),
    ("iso88595High", "ISO-8859-5", "ISO-8859-5"),
    ("macCyrillicHigh", "MAC-CYRILLIC", "MacCyrillic"),
    ("cp1125High", "CP1125", "CP1125"),
    ("cp855High", "CP855", "CP855"),
]


def character_of(page, byte):
    """The character iconv reads for `byte` in `page`, or None where it reads none."""
    run = subprocess.run(["iconv", "-f", page, "-t", "UTF-32BE"], input=bytes([byte]),
                         capture_output=True)
    if run.returncode != 0 or len(run.stdout) != 4:
        return None
    return int.from_bytes(run.stdout, "big")


def entry(character):
    return "noCharacter" if character is None else "U'\\u%04X'" % character


def table(name, page, comment):
    lines = ["// " + comment, "inline constexpr std::array<char32_t, 128> %s{{" % name]
    for row in range(8):
        entries = [entry(character_of(page, 0x80 + row * 16 + i)) for i in range(16)]
        lines.append("    /* %Xx */ %s," % (8 + row, ", ".join(entries[:8])))
        lines.append("             %s," % ", ".join(entries[8:]))
    lines.append("}};")
    return "\n".join(lines)


def main():
    for byte in range(0x80):
        for _, page, _ in PAGES:
            if character_of(page, byte) != byte:
                sys.exit("%s does not read byte %02Xh as ASCII" % (page, byte))
    print("""#pragma once

// Written by scripts/make-code-page-tables.py from glibc's iconv; do not edit by hand.

#include <array>

namespace qts {

// The entry of a byte that a code page leaves without a character (98h of Windows-1251).
inline constexpr char32_t noCharacter = 0;

// The characters of bytes 80h-FFh of each single-byte code page, the data of its row in
// CodePages.h (bytes 00h-7Fh are ASCII in every one).
""")
    print("\n\n".join(table(*p) for p in PAGES))
    print("\n} // namespace qts")


main()
