#!/usr/bin/env python3
"""The corpus of the detection models and of their evaluation, read from Debian packages.

Six languages, each from the real running text that Debian packages ship in it:
  ru  fortunes-ru (thousands of short texts of every style) and manpages-ru (technical prose,
      Latin names and options mixed in);
  uk  manpages-uk, and the translated interfaces of Firefox ESR (firefox-esr-l10n-uk: its
      Fluent messages) and LibreOffice (libreoffice-l10n-uk: its message catalogs);
  be  firefox-esr-l10n-be and libreoffice-l10n-be;
  bg  fortunes-bg (proverbs and sayings), firefox-esr-l10n-bg and libreoffice-l10n-bg;
  sr  manpages-sr, firefox-esr-l10n-sr and libreoffice-l10n-sr (Cyrillic; never sr@latin);
  mk  manpages-mk, firefox-esr-l10n-mk and libreoffice-l10n-mk.
The packages are fetched with `apt-get download` into a cache folder (no root needed) and
unpacked with `dpkg-deb -x` into a temporary folder for each run.

A text is a fortune, a paragraph of a manual page, or one translated message of more than two
words. Texts are kept only as far as they are the language: typographic marks become the
ASCII a typist would have used, other characters outside ASCII and the language's alphabet are
dropped, and a text with a Cyrillic letter of another alphabet is left out (a quotation or an
untranslated message). Each text goes to the tuning part ("train") or to the held-out part
by a hash of its own content, so the split is the same on every machine and never depends on
the order files are listed in; the held-out part is never used for tuning.

Usage: corpus.py [--language L] train|heldout OUTPUT   writes the texts as UTF-8, each ended
                                                        by a NUL byte (L: ru by default)
       corpus.py --summary                              the packages and sizes of each part
Environment: QTS_CORPUS_CACHE, the folder of the downloaded packages (default
build/detection-corpus in the source tree).
"""

import gzip
import hashlib
import os
import re
import struct
import subprocess
import sys
import tempfile
import zipfile

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

ALPHABETS = {
    "ru": "абвгдеёжзийклмнопрстуфхцчшщъыьэюя",
    "uk": "абвгґдеєжзиіїйклмнопрстуфхцчшщьюя",
    "be": "абвгдеёжзійклмнопрстуўфхцчшыьэюя",
    "bg": "абвгдежзийклмнопрстуфхцчшщъьюя",
    "sr": "абвгдђежзијклљмнњопрстћуфхцчџш",
    "mk": "абвгдѓежзѕијклљмнњопрстќуфхцчџш",
}
NAMES = {"ru": "Russian", "uk": "Ukrainian", "be": "Belarusian", "bg": "Bulgarian",
         "sr": "Serbian", "mk": "Macedonian"}

# (kind, package) per language; the kind says where in the package the texts are.
SOURCES = {
    "ru": [("fortunes", "fortunes-ru"), ("manuals", "manpages-ru")],
    "uk": [("manuals", "manpages-uk"), ("fluent", "firefox-esr-l10n-uk"),
           ("catalogs", "libreoffice-l10n-uk")],
    "be": [("fluent", "firefox-esr-l10n-be"), ("catalogs", "libreoffice-l10n-be")],
    "bg": [("fortunes", "fortunes-bg"), ("fluent", "firefox-esr-l10n-bg"),
           ("catalogs", "libreoffice-l10n-bg")],
    "sr": [("manuals", "manpages-sr"), ("fluent", "firefox-esr-l10n-sr"),
           ("catalogs", "libreoffice-l10n-sr")],
    "mk": [("manuals", "manpages-mk"), ("fluent", "firefox-esr-l10n-mk"),
           ("catalogs", "libreoffice-l10n-mk")],
}

# One text in five is held out.
HELD_OUT_SHARE = 5

# Typographic marks that some of the old code pages lack become the ASCII a typist of such a
# file would have used.
REPLACEMENTS = {
    "«": '"', "»": '"', "„": '"', "“": '"', "”": '"', "‘": "'", "’": "'", "ʼ": "'",
    "—": "-", "–": "-", "‑": "-", "…": "...", "\u00a0": " ", "№": "N",
}


def is_cyrillic_letter(c):
    return "\u0400" <= c <= "\u04ff"


class Language:
    def __init__(self, code):
        self.code = code
        self.letters = set(ALPHABETS[code]) | set(ALPHABETS[code].upper())

    def keep(self, c):
        return (" " <= c <= "~") or c in "\n\t" or c in self.letters

    def normalise(self, text):
        """The text as the language's own, or None when it has letters of another alphabet."""
        out = []
        for c in text:
            c = REPLACEMENTS.get(c, c)
            if is_cyrillic_letter(c) and c not in self.letters:
                return None
            out.append("".join(ch for ch in c if self.keep(ch)))
        text = "".join(out)
        text = re.sub(r"[ \t]+", " ", text)
        text = re.sub(r"\n\s*\n+", "\n", text)
        return text.strip()

    def letter_count(self, text):
        return sum(1 for c in text if c in self.letters)


# --- Where a package keeps its texts -------------------------------------------------------

def fortune_texts(root, code):
    folder = os.path.join(root, "usr/share/games/fortunes", code)
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if "." in name or os.path.islink(path) or not os.path.isfile(path):
            continue
        with open(path, "rb") as f:
            data = f.read().decode("utf-8", errors="replace")
        yield from re.split(r"^%\s*$", data, flags=re.M)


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


def manual_texts(root, code):
    for folder, _, files in sorted(os.walk(os.path.join(root, "usr/share/man", code))):
        for name in sorted(files):
            path = os.path.join(folder, name)
            if os.path.islink(path):
                continue
            opener = gzip.open if name.endswith(".gz") else open
            with opener(path, "rb") as f:
                source = f.read().decode("utf-8", errors="replace")
            yield from roff_to_text(source)


MARKUP = re.compile(r"<[^<>]*>")


def interface_text(message):
    """A translated interface message as a user reads it: without markup, placeholders and
    the marks of access keys."""
    message = MARKUP.sub("", message)
    message = message.replace("%PRODUCTNAME", "LibreOffice")
    message = re.sub(r"\$\([A-Za-z0-9_]+\)|%[A-Za-z0-9_]+%?|%\d|%[sdu]", "", message)
    message = message.replace("~", "")
    message = re.sub(r"(?<![\w])_(?=\w)", "", message)
    for entity, c in (("&amp;", "&"), ("&lt;", "<"), ("&gt;", ">"), ("&quot;", '"'), ("&nbsp;", " ")):
        message = message.replace(entity, c)
    return message


def message_catalog(data):
    """The translations of a GNU message catalog (.mo), plural forms apart."""
    order = "<" if struct.unpack("<I", data[:4])[0] == 0x950412DE else ">"
    count, _, translations = struct.unpack(order + "3I", data[8:20])
    for i in range(count):
        length, offset = struct.unpack(order + "2I", data[translations + 8 * i:translations + 8 * i + 8])
        yield from data[offset:offset + length].decode("utf-8", errors="replace").split("\0")


def catalog_texts(root, code):
    folder = os.path.join(root, "usr/lib/libreoffice/program/resource", code, "LC_MESSAGES")
    for name in sorted(os.listdir(folder)):
        if name.endswith(".mo"):
            with open(os.path.join(folder, name), "rb") as f:
                for message in message_catalog(f.read()):
                    yield interface_text(message)


FLUENT_PLACEABLE = re.compile(r"\{[^{}]*\}")


def fluent_values(source):
    """The values of a Fluent file's messages and attributes, each a text; the variants of a
    selector are texts of their own."""
    for line in source.splitlines():
        stripped = line.strip()
        if not stripped or stripped.startswith("#") or stripped in ("}", "*"):
            continue
        match = re.match(r"^-?[A-Za-z][\w.-]*\s*=\s*(.*)$", line) or re.match(r"^\s+\.[\w-]+\s*=\s*(.*)$", line)
        value = match.group(1) if match else stripped
        value = re.sub(r"^\*?\[[^]]*\]\s*", "", value)
        # The product's name reads as a user sees it; other placeables are filled in at run
        # time with text the corpus cannot know, so they go.
        while FLUENT_PLACEABLE.search(value):
            value = FLUENT_PLACEABLE.sub(lambda m: "Firefox" if "-brand" in m.group(0) else "", value)
        if value.strip():
            yield value


def fluent_texts(root, code):
    folder = os.path.join(root, "usr/lib/firefox-esr/browser/extensions")
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".xpi"):
            continue
        with zipfile.ZipFile(os.path.join(folder, name)) as archive:
            for member in sorted(archive.namelist()):
                if member.endswith(".ftl"):
                    for value in fluent_values(archive.read(member).decode("utf-8", errors="replace")):
                        yield interface_text(value)


READERS = {"fortunes": fortune_texts, "manuals": manual_texts, "catalogs": catalog_texts,
           "fluent": fluent_texts}
# Interface messages count as running text only from three words on.
MIN_WORDS = {"catalogs": 3, "fluent": 3}


# --- Packages ------------------------------------------------------------------------------

def cache_folder():
    return os.environ.get("QTS_CORPUS_CACHE") or os.path.join(REPO, "build", "detection-corpus")


def fetched(package):
    """The path of the package's .deb in the cache, downloaded when it is not there."""
    folder = cache_folder()
    os.makedirs(folder, exist_ok=True)
    debs = [name for name in os.listdir(folder) if name.startswith(package + "_") and name.endswith(".deb")]
    if not debs:
        result = subprocess.run(["apt-get", "download", package], cwd=folder,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if result.returncode != 0:
            sys.exit(f"corpus.py: apt-get download {package} failed (apt-get update first?):\n{result.stderr}")
        debs = [name for name in os.listdir(folder) if name.startswith(package + "_") and name.endswith(".deb")]
    return os.path.join(folder, sorted(debs)[-1])


def version(deb):
    return subprocess.run(["dpkg-deb", "--field", deb, "Version"], check=True,
                          capture_output=True, text=True).stdout.strip()


def texts(code="ru"):
    """(package, text) for every usable text of the language, normalised."""
    language = Language(code)
    for kind, package in SOURCES[code]:
        deb = fetched(package)
        with tempfile.TemporaryDirectory(prefix="qts-corpus-") as root:
            subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
            for raw in READERS[kind](root, code):
                text = language.normalise(raw)
                if text is None or language.letter_count(text) < 10:
                    continue
                if len(text.split()) < MIN_WORDS.get(kind, 1):
                    continue
                yield package, text


def held_out(text):
    digest = hashlib.sha256(text.encode("utf-8")).digest()
    return int.from_bytes(digest[:8], "little") % HELD_OUT_SHARE == 0


def part(name, code="ru"):
    want_held_out = name == "heldout"
    seen = set()
    for package, text in texts(code):
        if text in seen:
            continue
        seen.add(text)
        if held_out(text) == want_held_out:
            yield package, text


def summary():
    print("language    package                     version                    part     texts   characters")
    for code in ALPHABETS:
        totals = {}
        for name in ("train", "heldout"):
            counts = {}
            for package, text in part(name, code):
                n, chars = counts.get(package, (0, 0))
                counts[package] = (n + 1, chars + len(text))
            for package, (n, chars) in counts.items():
                print(f"{NAMES[code]:<11} {package:<27} {version(fetched(package)):<26} {name:<7} {n:>7} {chars:>12}")
                t = totals.get(name, (0, 0))
                totals[name] = (t[0] + n, t[1] + chars)
        for name, (n, chars) in totals.items():
            print(f"{NAMES[code]:<11} {'all':<27} {'':<26} {name:<7} {n:>7} {chars:>12}")


def main():
    args = sys.argv[1:]
    if args == ["--summary"]:
        summary()
        return
    code = "ru"
    if len(args) == 4 and args[0] == "--language":
        code = args[1]
        args = args[2:]
    if len(args) != 2 or args[0] not in ("train", "heldout") or code not in ALPHABETS:
        sys.exit(__doc__)
    counts = {}
    with open(args[1], "wb") as out:
        for package, text in part(args[0], code):
            out.write(text.encode("utf-8") + b"\0")
            n, chars = counts.get(package, (0, 0))
            counts[package] = (n + 1, chars + len(text))
    for package, (n, chars) in sorted(counts.items()):
        print(f"{args[0]}: {package}: {n} texts, {chars} characters", file=sys.stderr)


if __name__ == "__main__":
    main()
