#!/usr/bin/env python3
"""The chains of wrong readings the repair bench damages text with, made with glibc's tables.

A chain starts from the bytes of the original text in its page P. Each reading in it is
"read as X, saved as Y": the bytes are decoded with X (each byte through X's table; X is
always a single-byte page here, so a reading never cuts a character in two) and the
characters that come out are encoded in Y. X is never the page the bytes are really in (that
reading would be right, not wrong) and never Y (bytes read as X and saved as X come out as
they went in: a file taken for the wrong page, which detection names, not damage to repair).

Y is UTF-8, or a single-byte page through the conversions the interactive program makes with
the wrong key: its letter maps, CP866 to CP1251 (F1), CP1251 to CP866 (F2), CP866 to KOI8-R
(F3) and KOI8-R to CP866 (F4), which take each of the 66 Russian letters from its byte in X to
its byte in Y (both from glibc's tables) and pass every other byte unchanged.

A reading loses a byte when X has no character for it (glibc's CP1251 has none for 98h,
CP1252 none for 81h, 8Dh, 8Fh, 90h and 9Dh): glibc's iconv stops there ("illegal input
sequence", status 1, the output cut at that byte) and `iconv -c` drops the byte. The bench
writes "?" in its place, as editors do that read such a file and save it. The characters of
the original whose bytes met such a loss are the chain's lost characters for that text.

Every reading here works byte by byte, so a chain applied to a text is the chain applied to
each of its characters in turn; that is how the lost characters are known.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "detection"))
from peers import Iconv  # noqa: E402

# The single-byte Cyrillic pages, by glibc's names.
CYRILLIC = ["CP866", "CP1251", "KOI8-R", "ISO-8859-5", "MAC-CYRILLIC"]
# The pages a text can be read as by mistake: the Cyrillic ones and the Western ones of
# Windows and Unix.
READINGS = CYRILLIC + ["ISO-8859-1", "CP1252"]
# The pages an original text is in.
SOURCES = ["UTF-8"] + CYRILLIC
# The interactive program's function keys and the pages of their letter maps.
WRONG_KEYS = {"F1": ("CP866", "CP1251"), "F2": ("CP1251", "CP866"), "F3": ("CP866", "KOI8-R"),
              "F4": ("KOI8-R", "CP866")}
RUSSIAN_LETTERS = "абвгдеёжзийклмнопрстуфхцчшщъыьэюяАБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"
LOST = "?"


class Reading:
    """One wrong reading: bytes read as `read_as`, saved as `saved_as` (UTF-8, or a single-byte
    page through the wrong key's letter map)."""

    def __init__(self, read_as, saved_as, key=None):
        self.read_as = read_as
        self.saved_as = saved_as
        self.key = key

    def name(self):
        via = f" ({self.key})" if self.key else ""
        return f"as {self.read_as} > {self.saved_as}{via}"


class Chain:
    def __init__(self, source, readings):
        self.source = source
        self.readings = readings

    def name(self):
        return " ".join([self.source] + [r.name() for r in self.readings])

    def result_page(self):
        return self.readings[-1].saved_as


def one_readings(source):
    """The wrong readings of bytes in page `source`."""
    out = [Reading(x, "UTF-8") for x in READINGS if x != source]
    out += [Reading(x, y, key) for key, (x, y) in WRONG_KEYS.items() if x != source]
    return out


def chains():
    """Every chain the bench covers: one wrong reading of text in any source page, and two,
    the second a wrong reading of the first one's result."""
    one = [Chain(p, [r]) for p in SOURCES for r in one_readings(p)]
    two = [Chain(c.source, c.readings + [r]) for c in one for r in one_readings(c.result_page())]
    return one, two


class Tables:
    """glibc's tables, byte by byte, and the letter maps made from them."""

    def __init__(self, iconv):
        self.iconv = iconv
        self._decode = {}
        self._maps = {}

    def byte_table(self, page):
        """For each byte, the character `page` has for it, or None."""
        if page not in self._decode:
            self._decode[page] = [self.iconv.decode(bytes([b]), page) for b in range(256)]
        return self._decode[page]

    def letter_map(self, key):
        if key not in self._maps:
            x, y = WRONG_KEYS[key]
            table = list(range(256))
            for letter in RUSSIAN_LETTERS:
                table[self.iconv.encode(letter, x)[0]] = self.iconv.encode(letter, y)[0]
            changed = sum(1 for b in range(256) if table[b] != b)
            if changed != 66:
                sys.exit(f"chains.py: the {key} letter map changes {changed} bytes, not 66")
            self._maps[key] = bytes(table)
        return self._maps[key]

    def read(self, reading, data):
        """(bytes, lost): data after the reading, and whether a byte was lost."""
        if reading.key:
            return data.translate(self.letter_map(reading.key)), False
        table = self.byte_table(reading.read_as)
        characters = [table[b] for b in data]
        lost = any(c is None for c in characters)
        text = "".join(LOST if c is None else c for c in characters)
        return text.encode("utf-8"), lost

    def damage(self, chain, text):
        """(damaged bytes, per character of text whether it was lost), or None when the
        source page lacks a character of text."""
        pieces, lost = [], []
        for character in text:
            data = self.iconv.encode(character, chain.source)
            if data is None:
                return None
            gone = False
            for reading in chain.readings:
                data, lost_here = self.read(reading, data)
                gone = gone or lost_here
            pieces.append(data)
            lost.append(gone)
        return b"".join(pieces), lost


# Damage as users meet it, each (chain, original, what the damaged file shows): the chains
# must make it character for character (a no-break space shows as a space).
EXAMPLES = [
    (Chain("UTF-8", [Reading("CP1251", "UTF-8")]), "Привет", "РџСЂРёРІРµС‚"),
    (Chain("UTF-8", [Reading("CP1252", "UTF-8")]), "Съешь", "Ð¡ÑŠÐµÑˆÑŒ"),
    (Chain("UTF-8", [Reading("CP866", "UTF-8")]), "Привет", "╨Я╤А╨╕╨▓╨╡╤В"),
    (Chain("UTF-8", [Reading("KOI8-R", "UTF-8")]), "Привет", "п÷я─п╦п╡п╣я┌"),
    (Chain("CP1251", [Reading("KOI8-R", "UTF-8")]), "Съешь", "яЗЕЬЭ"),
    (Chain("UTF-8", [Reading("CP1251", "UTF-8"), Reading("CP1251", "UTF-8")]), "Съ", "Р РЋРЎР‰"),
]


def check_examples(tables):
    for chain, original, shown in EXAMPLES:
        damaged, _ = tables.damage(chain, original)
        if damaged.decode("utf-8").replace("\u00a0", " ") != shown:
            sys.exit(f"chains.py: {chain.name()} makes {damaged.decode('utf-8')!r} of {original!r}, "
                     f"not {shown!r}")


def main():
    """Lists the chains, and which of them lose bytes on which characters of Russian and
    Ukrainian (a character is listed when a reading of the chain meets a byte its page has
    no character for)."""
    one, two = chains()
    with Iconv() as iconv:
        tables = Tables(iconv)
        check_examples(tables)
        letters = RUSSIAN_LETTERS + "ґєіїҐЄІЇ"
        for kind, group in (("one wrong reading", one), ("two wrong readings", two)):
            print(f"{len(group)} chains of {kind}:")
            for chain in group:
                lost = []
                for c in letters:
                    damaged = tables.damage(chain, c)
                    if damaged is not None and damaged[1][0]:
                        lost.append(c)
                print(f"  {chain.name()}" + (f"  [loses {''.join(lost)}]" if lost else ""))


if __name__ == "__main__":
    main()
