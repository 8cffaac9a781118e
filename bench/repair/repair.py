#!/usr/bin/env python3
"""Scores `qts-decoder --repair -t PAGE` on text damaged by chains of wrong readings
(chains.py), and on clean text, which it must leave as it is.

Snippets of 32, 64 and 256 characters come from the held-out part of the Russian and
Ukrainian corpus (bench/detection/corpus.py), drawn as the detection bench draws them (at a
word, at least half letters, a fixed seed); the clean check draws them from all six languages
of the corpus. A chain damages a snippet when its source page
holds the language's alphabet (as the detection bench tells it) and every character of the
snippet. The damaged bytes go to the program's standard input, with the
target page the snippet's own (`--target utf-8`: UTF-8 for every chain).

Scores:
  restored  the program ended with status 0 and its output, decoded from the target page, is
            the original text; where the chain lost characters (a byte a reading's page has
            no character for), any one character in the place of each lost one counts too.
  clean     each snippet in each page of its language, with `-t` its own page and with
            `-t UTF-8`: the output must be the input unchanged, or the input converted by
            glibc's iconv (100 % required).
When the program refuses --repair, its figures are "not available".

Throughput (--throughput FILE_MIB): a file of FILE_MIB MiB (1024 by default: 1 GiB) of Russian
text from the tuning part, damaged by UTF-8 read as CP1251 and saved as UTF-8, is built once in
build/repair-bench; `qts-decoder --repair -t UTF-8 FILE -o OUT` is timed on it, warm, in
3 rounds (min / median / max, GB/s of input, 10^9 bytes). With --busy the rounds run beside
one CPU burner per CPU the bench may use, at its own priority, as bench/busy-machine.sh makes
the machine busy for the other whole-program benches: started before the first round, ended
after the last however the bench ends. The load average is shown before and after. Without
--throughput, --busy does nothing; --throughput-only leaves the scores out.

Usage: repair.py --program QTS_DECODER [--snippets N] [--readings 1|2|all] [--target utf-8]
                 [--part heldout|train] [--show-misses] [--throughput [FILE_MIB]] [--busy]
                 [--throughput-only] [--key-map-only]
       (N: snippets per language and length, 25 by default; --show-misses: each snippet not
       restored, with the chain taken and why, and the misses counted by kind; --key-map-only:
       only the chains where a key's letter map met a single-byte page, and no clean text)
"""

import argparse
import concurrent.futures
import contextlib
import os
import random
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "detection"))
import chains  # noqa: E402
import corpus  # noqa: E402
from peers import PAGES, SEED, Iconv, pages_for, snippets  # noqa: E402

LANGUAGES = ["ru", "uk"]
CLEAN_LANGUAGES = list(corpus.ALPHABETS)
LENGTHS = [32, 64, 256]
GOALS = {1: (32, 99.0), 2: (64, 95.0)}
WORKERS = 4


class Program:
    """The program's --repair, or the reason it is not available."""

    def __init__(self, path):
        self.path = path
        probe = self.run(b"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\n", "UTF-8")
        self.refusal = None
        if probe.returncode != 0 and b"repair" in probe.stderr:
            self.refusal = probe.stderr.decode("utf-8", errors="replace").strip().splitlines()[0]

    def run(self, data, target):
        return subprocess.run([self.path, "--repair", "-t", target], input=data, capture_output=True)

    def answer(self, data, target):
        """The output of a run that succeeded, or None."""
        done = self.run(data, target)
        return done.stdout if done.returncode == 0 else None

    def verbose(self, data, target):
        return subprocess.run([self.path, "--repair", "-v", "-t", target], input=data, capture_output=True)


def restored(answer, target, original, lost, iconv):
    if answer is None:
        return False
    text = iconv.decode(answer, target) if target != "UTF-8" else answer.decode("utf-8", errors="replace")
    if text is None:
        return False
    if not any(lost):
        return text == original
    pattern = "".join("." if gone else re.escape(c) for c, gone in zip(original, lost))
    return re.fullmatch(pattern, text, flags=re.S) is not None


def draw_snippets(part, count, languages):
    """[(code, length, text)] from the part of the corpus, per language and length."""
    out = []
    for code in languages:
        language = corpus.Language(code)
        stream = "\n".join(text for _, text in corpus.part(part, code))
        rng = random.Random(f"{SEED}-repair-{code}")
        for length in LENGTHS:
            out += [(code, length, s) for s in snippets(stream, language, length, count, rng)]
    return out


def language_pages(samples, iconv):
    """Per language, the pages that hold its alphabet (as the detection bench tells them)."""
    codes = sorted({c for c, _, _ in samples})
    return {code: pages_for(code, [t for c, _, t in samples if c == code], iconv, chains.SOURCES)[0] for code in codes}


def score(program, iconv, tables, samples, chain_list, utf8_target):
    """Per chain and length: [snippets, lossy, restored]."""
    table = {}
    jobs = []
    pages = language_pages(samples, iconv)
    for chain in chain_list:
        for code, length, text in samples:
            if chain.source not in pages[code]:
                continue
            damaged = tables.damage(chain, text)
            if damaged is None:
                continue
            data, lost = damaged
            target = "UTF-8" if utf8_target else chain.source
            cell = table.setdefault((chain.name(), length), [0, 0, 0])
            cell[0] += 1
            cell[1] += any(lost)
            jobs.append((cell, chain, data, target, text, lost))
    misses = []
    if program.refusal is None:
        with concurrent.futures.ThreadPoolExecutor(max_workers=WORKERS) as pool:
            answers = pool.map(lambda job: program.answer(job[2], job[3]), jobs)
            for (cell, chain, data, target, text, lost), answer in zip(jobs, answers):
                right = restored(answer, target, text, lost, iconv)
                cell[2] += right
                if not right:
                    misses.append((chain, data, target, text, lost))
    return table, misses


def program_text(chain):
    """The chain as the program names it ("UTF-8 read as CP866 and converted to CP1251 by F1, then
    read as CP1251")."""
    def reading(r):
        return f"read as {r.read_as}" + (f" and converted to {r.saved_as} by {r.key}" if r.key else "")
    return f"{chain.source} " + ", then ".join(reading(r) for r in chain.readings)


def keyed_single_byte(chain):
    """Whether a key's letter map met the text of a single-byte page: two letters may share a
    byte, which only the word can tell apart."""
    return chain.source != "UTF-8" and any(r.key for r in chain.readings)


def miss_kind(program, tables, iconv, known, miss):
    """(kind, chosen chain's name, output text, the program's note) of a snippet not restored.
    Kinds: refused (no chain taken), failed (a status other than 0), same chain (the right chain,
    undone to another text), same damage (the chain taken makes the damaged bytes from the text
    it gave: only plausibility can choose), other chain."""
    chain, data, target, text, lost = miss
    done = program.verbose(data, target)
    note = done.stderr.decode("utf-8", errors="replace").strip().splitlines()
    found = [line.split("undid ", 1)[1] for line in note if "undid " in line]
    if done.returncode != 0:
        return "failed", "-", None, f"status {done.returncode}: " + " / ".join(note)
    output = iconv.decode(done.stdout, target) if target != "UTF-8" else done.stdout.decode("utf-8", "replace")
    if not found:
        return "refused", "-", output, " / ".join(note)
    chosen_name = found[0].split(" (as it stands")[0]
    costs = found[0][len(chosen_name):].strip()
    chosen = known.get(chosen_name)
    if chosen_name == program_text(chain):
        return "same chain", chosen_name, output, costs
    if chosen is not None and output is not None:
        again = tables.damage(chosen, output)
        if again is not None and again[0] == data:
            return "same damage", chosen_name, output, costs
    return "other chain", chosen_name, output, costs


def show_misses(program, tables, iconv, misses, chain_list):
    known = {program_text(c): c for c in chain_list}
    one, two = chains.chains()
    known.update({program_text(c): c for c in one + two})
    kinds = {}
    print("\nMisses (chain; kind; chosen chain; the original; what came out; the program's costs):")
    for miss in misses:
        chain, data, target, text, lost = miss
        kind, chosen, output, why = miss_kind(program, tables, iconv, known, miss)
        group = "with a key on a single-byte page" if keyed_single_byte(chain) else "without"
        key = (len(chain.readings), group, kind, len(text))
        kinds[key] = kinds.get(key, 0) + 1
        print(f"  {chain.name()}; {kind}; {chosen}\n    {text!r}\n    {output!r}\n    {why}")
    print("\nMisses by kind (readings, key map, kind, length: count):")
    for key in sorted(kinds):
        print(f"  {key[0]} {key[1]:<33} {key[2]:<12} {key[3]:>4}: {kinds[key]}")


def score_clean(program, iconv, samples):
    """Per (page, target) and length: [snippets, 0, unchanged]."""
    table = {}
    jobs = []
    pages = language_pages(samples, iconv)
    for code, length, text in samples:
        for page in pages[code]:
            if page not in chains.SOURCES:
                continue
            data = iconv.encode(text, page)
            if data is None:
                continue
            for target in sorted({page, "UTF-8"}):
                expected = data if target == page else text.encode("utf-8")
                cell = table.setdefault((f"clean {code} {page} -t {target}", length), [0, 0, 0])
                cell[0] += 1
                jobs.append((cell, data, target, expected))
    if program.refusal is None:
        with concurrent.futures.ThreadPoolExecutor(max_workers=WORKERS) as pool:
            answers = pool.map(lambda job: program.answer(job[1], job[2]), jobs)
            for (cell, _, _, expected), answer in zip(jobs, answers):
                cell[2] += answer == expected
    return table


def cells(table, name, available):
    out = []
    for length in LENGTHS:
        n, lossy, right = table.get((name, length), (0, 0, 0))
        if n == 0:
            out.append(f"{'-':>22}")
        elif available:
            out.append(f"{n:>5} {100.0 * lossy / n:>5.1f} {100.0 * right / n:>9.1f}")
        else:
            out.append(f"{n:>5} {100.0 * lossy / n:>5.1f} {'n/a':>9}")
    return " |".join(out)


def print_table(title, names, table, available):
    print(f"\n{title}")
    head = " |".join(f"{str(length) + ':':<5} n lossy% restored%".rjust(22) for length in LENGTHS)
    width = max(len(n) for n in names)
    print(f"{'chain':<{width}} |{head}")
    print("-" * (width + 2 + len(head)))
    for name in names:
        print(f"{name:<{width}} |{cells(table, name, available)}")


def summary(kind, names, table, available, goal):
    for length in LENGTHS:
        n = sum(table.get((name, length), (0,))[0] for name in names)
        right = sum(table.get((name, length), (0, 0, 0))[2] for name in names)
        rows = [table[(name, length)] for name in names if (name, length) in table]
        if not available:
            print(f"  {kind:<33} {length:>4} chars: {n:>7} snippets, qts-decoder not available")
            continue
        worst = min(100.0 * r[2] / r[0] for r in rows)
        below = sum(1 for r in rows if 100.0 * r[2] / r[0] < goal[1]) if length >= goal[0] else 0
        print(f"  {kind:<33} {length:>4} chars: {n:>7} snippets, {100.0 * right / n:6.2f} % restored, "
              f"worst row {worst:6.2f} %" + (f", {below} rows below {goal[1]:g} %" if length >= goal[0] else ""))


def build_damaged_file(tables, mib):
    folder = os.path.join(os.path.dirname(os.path.dirname(HERE)), "build", "repair-bench")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, f"damaged-utf8-as-cp1251-{mib}M.txt")
    size = mib << 20
    if os.path.exists(path) and os.path.getsize(path) == size:
        return path
    chain = chains.Chain("UTF-8", [chains.Reading("CP1251", "UTF-8")])
    block = b"".join(tables.damage(chain, text + "\n")[0] for _, text in corpus.part("train", "ru"))
    with open(path + ".part", "wb") as f:
        written = 0
        while written < size:
            piece = block[:size - written]
            if len(piece) < len(block):
                # The last copy ends at a line and the rest is line ends, so no character
                # is cut at the end of the file.
                piece = piece[:piece.rfind(b"\n") + 1]
                piece += b"\n" * (size - written - len(piece))
            f.write(piece)
            written += len(piece)
    os.replace(path + ".part", path)
    return path


@contextlib.contextmanager
def cpu_burners(busy):
    """One `sh -c 'while :; do :; done'` per CPU the bench may use while the block runs, at the
    bench's own priority; only their own process ids are ended."""
    burners = []
    try:
        if busy:
            cpus = len(os.sched_getaffinity(0))
            for _ in range(cpus):
                burners.append(subprocess.Popen(["sh", "-c", "while :; do :; done"]))
            print(f"Busy machine: {cpus} CPU burners running beside the bench", file=sys.stderr)
        yield
    finally:
        for burner in burners:
            burner.kill()
        for burner in burners:
            burner.wait()


def load_average():
    return os.getloadavg()[0]


def throughput(program, tables, mib, busy=False):
    if program.refusal is not None:
        print(f"\nThroughput: skipped, --repair is not available ({program.refusal})")
        return
    source = build_damaged_file(tables, mib)
    out = source + ".out"
    with open(source, "rb") as f:
        while f.read(1 << 24):
            pass
    times, cat_times, decide_times = [], [], []
    with cpu_burners(busy):
        loads = [load_average()]
        failure = throughput_rounds(program, source, out, times, cat_times, decide_times)
        loads.append(load_average())
    if failure is not None:
        print(f"\nThroughput: --repair failed with {failure}")
        return
    os.remove(out)
    size = os.path.getsize(source)
    print(f"\nThroughput, {size} bytes of UTF-8 read as CP1251 and saved as UTF-8, 3 rounds, min / median / max"
          + (f", beside {len(os.sched_getaffinity(0))} CPU burners" if busy else "")
          + f"; load average {loads[0]:.1f} before, {loads[1]:.1f} after:")
    for name, runs in (("--repair -t UTF-8 -o", times), ("--detect --repair", decide_times), ("cat >", cat_times)):
        low, mid, high = min(runs), statistics.median(runs), max(runs)
        print(f"  {name:<22} {low:.3f} / {mid:.3f} / {high:.3f} s"
              + ("" if runs is decide_times else f", {size / mid / 1e9:.2f} GB/s at the median"))
    # The goal counts the undo once the chain is known: the whole run less the decision, which
    # reads the evidence and weighs every chain on it before any block is undone.
    undo = [full - decide for full, decide in zip(times, decide_times)]
    print(f"  {'the undo alone':<22} {min(undo):.3f} / {statistics.median(undo):.3f} / {max(undo):.3f} s "
          f"(each round's run less its decision), {size / statistics.median(undo) / 1e9:.2f} GB/s at the median "
          "(goal 1 GB/s once the chain is known)")


def throughput_rounds(program, source, out, times, cat_times, decide_times):
    """Times the rounds into `times`, `cat_times` and `decide_times` (the decision alone:
    `--detect --repair` reads the evidence and names the chain); what failed, or None."""
    for _ in range(3):
        # cat into a new file, in the same rounds: what moving the bytes alone costs.
        if os.path.exists(out):
            os.remove(out)
        started = time.perf_counter()
        with open(out, "wb") as sink:
            subprocess.run(["cat", source], stdout=sink, check=True)
        cat_times.append(time.perf_counter() - started)
        os.remove(out)
        started = time.perf_counter()
        done = subprocess.run([program.path, "--repair", "-t", "UTF-8", source, "-o", out],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        times.append(time.perf_counter() - started)
        if done.returncode != 0:
            return f"status {done.returncode}: {done.stderr.decode('utf-8', errors='replace').strip()}"
        started = time.perf_counter()
        subprocess.run([program.path, "--detect", "--repair", source], stdout=subprocess.DEVNULL, check=True)
        decide_times.append(time.perf_counter() - started)
    return None


def main(args):
    program = Program(args.program)
    available = program.refusal is None
    one, two = chains.chains()
    chosen = {"1": one, "2": two, "all": one + two}[args.readings]
    if args.key_map_only:
        chosen = [c for c in chosen if keyed_single_byte(c)]
    with Iconv() as iconv:
        tables = chains.Tables(iconv)
        if args.throughput_only:
            throughput(program, tables, args.throughput or 1024, args.busy)
            return
        chains.check_examples(tables)
        samples = draw_snippets(args.part, args.snippets, LANGUAGES)
        table, misses = score(program, iconv, tables, samples, chosen, args.target == "utf-8")
        clean = [] if args.key_map_only else score_clean(program, iconv,
                                                           draw_snippets(args.part, args.snippets, CLEAN_LANGUAGES))
        print(f"{len(samples)} snippets from the {'held-out' if args.part == 'heldout' else 'tuning'} part "
              f"({', '.join(LANGUAGES)}), "
              f"{args.snippets} per language and length; target page: "
              + ("UTF-8" if args.target == "utf-8" else "the original's"))
        if not available:
            print(f"qts-decoder --repair: not available ({program.refusal})")
        print("n: snippets whose source page holds them; lossy%: share in which the chain lost "
              "characters; restored%: qts-decoder --repair gave the original back")
        for kind, group in (("one wrong reading", one), ("two wrong readings", two)):
            if any(c in chosen for c in group):
                print_table(f"{kind}: 'P as X > Y' is text in P read as X and saved as Y",
                            [c.name() for c in group], table, available)
        clean_names = sorted({name for name, _ in clean})
        if clean_names:
            print_table("clean text: left unchanged (or only converted from its own page)", clean_names, clean,
                        available)
        print("\nSummary (goals: one reading 99 % from 32 characters, two 95 % from 64, clean 100 %):")
        for readings, group in ((1, one), (2, two)):
            if any(c in chosen for c in group):
                kind = f"{readings} wrong reading{'s' if readings == 2 else ''}"
                summary(kind, [c.name() for c in group], table, available, GOALS[readings])
                # A key's letter map on a single-byte page may send two letters to one byte,
                # which only the words around it can tell apart; every other chain keeps them.
                for part, keyed in ((", no key map", False), (", key map", True)):
                    names = [c.name() for c in group if keyed_single_byte(c) == keyed and c in chosen]
                    if names:
                        summary(kind + part, names, table, available, GOALS[readings])
        if clean_names:
            summary("clean text", clean_names, clean, available, (32, 100.0))
        if args.show_misses:
            show_misses(program, tables, iconv, misses, chosen)
        if args.throughput is not None:
            throughput(program, tables, args.throughput, args.busy)


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--snippets", type=int, default=25)
    parser.add_argument("--readings", choices=["1", "2", "all"], default="all")
    parser.add_argument("--target", choices=["own", "utf-8"], default="own")
    # Thresholds are tuned on the tuning part; the figures reported are the held-out part's.
    parser.add_argument("--part", choices=["heldout", "train"], default="heldout")
    # Each snippet not restored, with the chain taken and why, and the misses counted by kind.
    parser.add_argument("--show-misses", action="store_true")
    parser.add_argument("--key-map-only", action="store_true")
    parser.add_argument("--throughput", type=int, nargs="?", const=1024, default=None, metavar="FILE_MIB")
    # The throughput's rounds beside one CPU burner per CPU.
    parser.add_argument("--busy", action="store_true")
    parser.add_argument("--throughput-only", action="store_true")
    main(parser.parse_args())
