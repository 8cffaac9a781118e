#!/usr/bin/env python3
"""The Russian corpus of the detection model and its evaluation, read from Debian packages.

Two sources: fortunes-ru (thousands of short texts of every style) and manpages-ru (technical
prose, Latin names and options mixed in). Each text goes to the training part or to the
held-out part by a hash of its own content, so the split is the same on every machine and
never depends on the order files are listed in.

Usage: corpus.py train|heldout OUTPUT   writes the texts as UTF-8, each ended by a NUL byte.
"""

import gzip
import hashlib
import os
import re
import sys

FORTUNES = "/usr/share/games/fortunes/ru"
MANUALS = "/usr/share/man/ru"

# One text in five is held out.
HELD_OUT_SHARE = 5

# Characters that every one of CP866, Windows-1251 and KOI8-R has stay; typographic marks
# that some of them lack become the ASCII a typist of such a file would have used.
REPLACEMENTS = {
    "«": '"', "»": '"', "„": '"', "“": '"', "”": '"', "‘": "'", "’": "'",
    "—": "-", "–": "-", "‑": "-", "…": "...", "\u00a0": " ", "№": "N",
}


def keep(c):
    return (" " <= c <= "~") or c in "\n\t" or ("А" <= c <= "я") or c in "Ёё"


def normalise(text):
    out = []
    for c in text:
        c = REPLACEMENTS.get(c, c)
        out.append("".join(ch for ch in c if keep(ch)))
    text = "".join(out)
    text = re.sub(r"[ \t]+", " ", text)
    text = re.sub(r"\n\s*\n+", "\n", text)
    return text.strip()


def cyrillic_letters(text):
    return sum(1 for c in text if ("А" <= c <= "я") or c in "Ёё")


def fortune_texts():
    for name in sorted(os.listdir(FORTUNES)):
        path = os.path.join(FORTUNES, name)
        if "." in name or not os.path.isfile(path):
            continue
        with open(path, "rb") as f:
            data = f.read().decode("utf-8", errors="replace")
        for text in re.split(r"^%\s*$", data, flags=re.M):
            yield text


ROFF_ESCAPE = re.compile(r"\\(\(..|\[[^]]*\]|[*fFn]\(..|[*fFn]\[[^]]*\]|[*fFn].|s[-+]?\d|.)")


def roff_to_text(source):
    """The running text of a manual page: paragraphs without requests and escapes."""
    paragraphs, current = [], []
    for line in source.splitlines():
        if line.startswith((".\\\"", "'\\\"")):
            continue
        if line.startswith((".", "'")):
            request, _, rest = line[1:].partition(" ")
            if request in ("PP", "P", "LP", "SH", "SS", "TP", "IP", "HP", "br", "sp", "TH"):
                if current:
                    paragraphs.append(" ".join(current))
                    current = []
            if request in ("TH", "TS", "TE", "nf", "fi", "EX", "EE", "in", "ft", "ds", "de"):
                continue
            line = rest.replace('"', "")
        line = ROFF_ESCAPE.sub(lambda m: "-" if m.group(1) == "-" else "", line)
        if line.strip():
            current.append(line.strip())
    if current:
        paragraphs.append(" ".join(current))
    return paragraphs


def manual_texts():
    for root, _, files in sorted(os.walk(MANUALS)):
        for name in sorted(files):
            path = os.path.join(root, name)
            if os.path.islink(path):
                continue
            opener = gzip.open if name.endswith(".gz") else open
            with opener(path, "rb") as f:
                source = f.read().decode("utf-8", errors="replace")
            yield from roff_to_text(source)


def texts():
    """(source, text) for every usable text, normalised."""
    for source, stream in (("fortunes-ru", fortune_texts()), ("manpages-ru", manual_texts())):
        for raw in stream:
            text = normalise(raw)
            if cyrillic_letters(text) >= 10:
                yield source, text


def held_out(text):
    digest = hashlib.sha256(text.encode("utf-8")).digest()
    return int.from_bytes(digest[:8], "little") % HELD_OUT_SHARE == 0


def part(name):
    want_held_out = name == "heldout"
    seen = set()
    for source, text in texts():
        if text in seen:
            continue
        seen.add(text)
        if held_out(text) == want_held_out:
            yield source, text


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("train", "heldout"):
        sys.exit(__doc__)
    counts = {}
    with open(sys.argv[2], "wb") as out:
        for source, text in part(sys.argv[1]):
            out.write(text.encode("utf-8") + b"\0")
            n, chars = counts.get(source, (0, 0))
            counts[source] = (n + 1, chars + len(text))
    for source, (n, chars) in sorted(counts.items()):
        print(f"{sys.argv[1]}: {source}: {n} texts, {chars} characters", file=sys.stderr)


if __name__ == "__main__":
    main()
