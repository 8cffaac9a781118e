#!/usr/bin/env python3
"""Scores the program's --detect beside enca, uchardet, jschardet and chardet, for every
language of the corpus, every Cyrillic code page and snippets of 16, 64 and 256 characters,
plain and in capitals.

The snippets come from the held-out part of the corpus (corpus.py; the tuning part with
--part train): per language the texts are read as one stream, one text a line, and snippets
start at a word, at places drawn by a fixed seed, so every run scores the same snippets. A
snippet counts only when at least half of it is letters of the language. glibc's iconv makes
the bytes of each snippet in each code page; a page gets a row for a language when it holds
the language's alphabet (letters that make less than 0.1 % of the language's letters aside:
a snippet with such a letter is left out of that page's row). Each snippet is a file of its
own, given to each detector as a short file would be.

An answer is right when glibc's iconv, decoding the snippet from the code page the detector
named, gives the text back: Russian text in KOI8-U named KOI8-R is right. A name iconv does
not know, "unknown" and no answer are wrong.

The UTF-16 rows are left out when the program does not list UTF-16LE among its pages
(`-l`): it cannot convert what it would name.

Usage: peers.py --program QTS_DECODER --node-modules DIR [--part train|heldout] [--snippets N]
                [--own-only]
       (N: snippets per language and length, 150 by default; --own-only scores the program
       alone, for tuning on the train part)
"""

import argparse
import concurrent.futures
import ctypes
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import corpus  # noqa: E402

# The code pages, with the names glibc's iconv gives them.
PAGES = ["CP866", "CP1251", "KOI8-R", "KOI8-U", "KOI8-RU", "ISO-8859-5", "MAC-CYRILLIC", "CP1125",
         "CP855", "UTF-8", "UTF-16LE", "UTF-16BE"]
LENGTHS = [16, 64, 256]
DETECTORS = ["enca", "uchardet", "jschardet", "chardet", "qts-decoder"]
# The languages enca is told with -L; for the others it gets -L none (multibyte pages only).
ENCA_LANGUAGES = {"ru": "ru", "uk": "uk", "be": "be", "bg": "bg"}
# A letter rarer than this share of a language's letters does not keep a page from its row.
RARE_LETTER = 0.001
SEED = 20261224

# The detectors' spellings that glibc's iconv does not take, for the same code page.
SPELLINGS = {
    "X-MAC-CYRILLIC": "MAC-CYRILLIC", "MACCYR": "MAC-CYRILLIC", "MACCYRILLIC": "MAC-CYRILLIC",
    "UTF-16-LE": "UTF-16LE", "UTF-16-BE": "UTF-16BE", "UTF-32-LE": "UTF-32LE", "UTF-32-BE": "UTF-32BE",
    "KZ1048": "RK1048", "PTCP154": "PT154",
}


class Iconv:
    """glibc's iconv through its C interface: one conversion descriptor per pair of names."""

    def __init__(self):
        self._libc = ctypes.CDLL("libc.so.6", use_errno=True)
        self._libc.iconv_open.restype = ctypes.c_void_p
        self._libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        self._libc.iconv.restype = ctypes.c_size_t
        self._libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p),
                                     ctypes.POINTER(ctypes.c_size_t), ctypes.POINTER(ctypes.c_char_p),
                                     ctypes.POINTER(ctypes.c_size_t)]
        self._libc.iconv_close.argtypes = [ctypes.c_void_p]
        self._descriptors = {}

    def close(self):
        for cd in self._descriptors.values():
            if cd is not None:
                self._libc.iconv_close(cd)
        self._descriptors.clear()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def _descriptor(self, to, source):
        key = (to, source)
        if key not in self._descriptors:
            cd = self._libc.iconv_open(to.encode(), source.encode())
            self._descriptors[key] = None if cd in (None, ctypes.c_void_p(-1).value) else cd
        return self._descriptors[key]

    def convert(self, data, source, to):
        """The bytes of data converted, or None when iconv does not know a name or cannot
        convert every byte."""
        cd = self._descriptor(to, source)
        if cd is None:
            return None
        self._libc.iconv(cd, None, None, None, None)
        room = 4 * len(data) + 16
        out = ctypes.create_string_buffer(room)
        in_ptr = ctypes.c_char_p(data)
        in_left = ctypes.c_size_t(len(data))
        out_ptr = ctypes.cast(out, ctypes.c_char_p)
        out_left = ctypes.c_size_t(room)
        if self._libc.iconv(cd, ctypes.byref(in_ptr), ctypes.byref(in_left), ctypes.byref(out_ptr),
                            ctypes.byref(out_left)) == ctypes.c_size_t(-1).value:
            return None
        if self._libc.iconv(cd, None, None, ctypes.byref(out_ptr), ctypes.byref(out_left)) == ctypes.c_size_t(-1).value:
            return None
        return out.raw[:room - out_left.value]

    def encode(self, text, page):
        return self.convert(text.encode("utf-8"), "UTF-8", page)

    def decode(self, data, page):
        out = self.convert(data, page, "UTF-8")
        return None if out is None else out.decode("utf-8", errors="replace")


def snippets(stream, language, length, count, rng):
    """count snippets of length characters that start at a word and are at least half letters
    of the language, at places drawn by rng, none overlapping another."""
    starts = [i for i in range(len(stream) - length + 1) if i == 0 or stream[i - 1] in " \n"]
    rng.shuffle(starts)
    taken, out = [], []
    for start in starts:
        if len(out) == count:
            break
        if any(start < t + length and t < start + length for t in taken):
            continue
        snippet = stream[start:start + length]
        if 2 * language.letter_count(snippet) >= length:
            taken.append(start)
            out.append(snippet)
    return out


def pages_for(code, texts, iconv, known):
    """The pages that hold the language's alphabet, its rare letters aside."""
    counts = {c: 0 for c in corpus.ALPHABETS[code]}
    for text in texts:
        for c in text.lower():
            if c in counts:
                counts[c] += 1
    total = sum(counts.values())
    pages, missing = [], {}
    for page in known:
        lacks = [c for c in corpus.ALPHABETS[code] if iconv.encode(c + c.upper(), page) is None]
        if sum(counts[c] for c in lacks) < RARE_LETTER * total:
            pages.append(page)
        else:
            missing[page] = "".join(lacks)
    return pages, missing


def run_cli(command, paths, parse):
    """The answers of a command-line detector for many files, in batches: path -> name."""
    answers = {}
    for i in range(0, len(paths), 2000):
        batch = paths[i:i + 2000]
        result = subprocess.run(command + batch, capture_output=True, text=True, errors="replace")
        for line in result.stdout.splitlines():
            path, sep, name = line.rpartition(": ")
            if sep:
                answers[path] = parse(name)
    return answers


def enca(code, paths):
    return run_cli(["enca", "-L", ENCA_LANGUAGES.get(code, "none"), "-i"], paths, str.strip)


def uchardet(paths):
    return run_cli(["uchardet"], paths, str.strip)


def own(program, paths):
    return run_cli([program, "--detect"], paths, str.strip)


def node_peers(node_modules, paths):
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "peers", "peers.js")
    env = dict(os.environ, NODE_PATH=node_modules)
    result = subprocess.run(["node", script], input="\n".join(paths) + "\n", capture_output=True,
                            text=True, env=env, check=True)
    lines = result.stdout.splitlines()
    if len(lines) != len(paths):
        sys.exit(f"peers.py: node answered {len(lines)} of {len(paths)} files:\n{result.stderr}")
    jschardet, chardet = {}, {}
    for path, line in zip(paths, lines):
        jschardet[path], chardet[path] = line.split("\t")
    return jschardet, chardet


def iconv_name(answer):
    name = answer.strip().upper()
    return SPELLINGS.get(name, name)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--node-modules", required=True)
    parser.add_argument("--part", choices=["train", "heldout"], default="heldout")
    parser.add_argument("--snippets", type=int, default=150)
    parser.add_argument("--own-only", action="store_true")
    args = parser.parse_args()
    detectors = ["qts-decoder"] if args.own_only else DETECTORS
    listed = subprocess.run([args.program, "-l"], capture_output=True, text=True, check=True).stdout.split()
    pages_known = [page for page in PAGES if not page.startswith("UTF-16") or "UTF-16LE" in listed]

    samples = []  # (code, page, length, capitals, text, path)
    with Iconv() as iconv, tempfile.TemporaryDirectory(prefix="qts-detection-") as folder:
        unheld = []
        for code in corpus.ALPHABETS:
            language = corpus.Language(code)
            texts = [text for _, text in corpus.part(args.part, code)]
            pages, missing = pages_for(code, texts, iconv, pages_known)
            unheld += [f"{corpus.NAMES[code]} in {page} (lacks {letters})" for page, letters in missing.items()]
            stream = "\n".join(texts)
            rng = random.Random(f"{SEED}-{code}")
            for length in LENGTHS:
                for plain in snippets(stream, language, length, args.snippets, rng):
                    for capitals, text in ((False, plain), (True, plain.upper())):
                        for page in pages:
                            data = iconv.encode(text, page)
                            if data is None:
                                continue
                            path = os.path.join(folder, f"{len(samples):06d}")
                            with open(path, "wb") as f:
                                f.write(data)
                            samples.append((code, page, length, capitals, text, path))

        by_language = {}
        for code, _, _, _, _, path in samples:
            by_language.setdefault(code, []).append(path)
        paths = [s[5] for s in samples]
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            own_job = pool.submit(own, args.program, paths)
            answers = {"qts-decoder": {}}
            if not args.own_only:
                enca_jobs = [pool.submit(enca, code, p) for code, p in by_language.items()]
                uchardet_job = pool.submit(uchardet, paths)
                node_job = pool.submit(node_peers, args.node_modules, paths)
                answers = {"enca": {}, "uchardet": uchardet_job.result()}
                for job in enca_jobs:
                    answers["enca"].update(job.result())
                answers["jschardet"], answers["chardet"] = node_job.result()
            answers["qts-decoder"] = own_job.result()

        # [code, page, length] -> detector -> [capitals] -> [right, total]
        table = {}
        names = {}
        decoded = {}
        wrong = {}  # detector -> [answers naming a page that gives another text back]
        for code, page, length, capitals, text, path in samples:
            with open(path, "rb") as f:
                data = f.read()
            row = table.setdefault((code, page, length), {d: [[0, 0], [0, 0]] for d in detectors})
            for detector in detectors:
                answer = answers[detector].get(path, "none")
                names.setdefault(detector, set()).add(answer)
                key = (path, iconv_name(answer))
                if key not in decoded:
                    decoded[key] = iconv.decode(data, key[1]) == text
                tally = row[detector][capitals]
                tally[0] += decoded[key]
                tally[1] += 1
                if not decoded[key] and answer.strip().lower() not in ("unknown", "none", "???", ""):
                    wrong.setdefault(detector, []).append(f"{corpus.NAMES[code]} {page} {length}: "
                                                          f"{answer} for {text!r}")

    print(f"{len(samples)} files, {args.snippets} snippets per language and length from the {args.part} "
          "part, each in every page of its language; % right, plain / in capitals")
    peers = detectors[:-1]
    header = (f"{'language':<11} {'page':<13} {'length':>6} {'files':>6} |" + "".join(f" {d:>13}" for d in detectors)
              + (f" | {'best peer':>13}" if peers else ""))
    print(header)
    print("-" * len(header))
    rows_at_best = 0
    below_goal = []
    for (code, page, length), row in table.items():
        share = {d: [100.0 * right / total for right, total in row[d]] for d in detectors}
        best = [max((share[d][capitals] for d in peers), default=0.0) for capitals in (0, 1)]
        rows_at_best += all(share["qts-decoder"][capitals] >= best[capitals] for capitals in (0, 1))
        if length >= 64 and min(share["qts-decoder"]) < 99.0:
            below_goal.append(f"{corpus.NAMES[code]} {page} {length}")
        cells = "".join(f" {share[d][0]:>6.1f}/{share[d][1]:>6.1f}" for d in detectors)
        files = sum(total for _, total in row[detectors[0]])
        print(f"{corpus.NAMES[code]:<11} {page:<13} {length:>6} {files:>6} |{cells}"
              + (f" | {best[0]:>6.1f}/{best[1]:>6.1f}" if peers else ""))
    if peers:
        print(f"\nRows where qts-decoder is at least the best peer, plain and in capitals: {rows_at_best} of {len(table)}")
    print(f"Rows of 64 characters or more where qts-decoder is below 99 %: {len(below_goal)} of "
          f"{sum(1 for key in table if key[2] >= 64)}" + (": " + "; ".join(below_goal) if below_goal else ""))
    for detector in detectors:
        print(f"Answers of {detector} that name a page giving another text back: {len(wrong.get(detector, []))}"
              f" of {len(samples)}")
    for line in wrong.get("qts-decoder", [])[:40]:
        print("  " + line)
    print("\nNo row (the page lacks letters of the language): " + "; ".join(unheld))
    print("\nNames answered:")
    for detector in detectors:
        print(f"  {detector}: {', '.join(sorted(names.get(detector, ())))}")


if __name__ == "__main__":
    main()
