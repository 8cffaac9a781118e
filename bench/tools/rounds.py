#!/usr/bin/env python3
"""Times commands side by side in interleaved rounds, each round in a shuffled order, for a
new target and for an existing one; prints min, median and max per command and target, and
each median's ratio to the median of the command named `cat`.

    rounds.py DIR ROUNDS NAME=COMMAND...

Each COMMAND writes DIR/out-NAME. Before a "new" run that file is removed; before an
"existing" run it is made a full copy of DIR/existing (a file of the target's size) and
flushed to disk, so no run pays for another's dirty pages; the other targets are removed. The time is the command's wall
time, unless it prints a line "elapsed_s SECONDS" (the program driver, which times only
the conversion), which is taken instead.
"""

import os
import random
import shutil
import statistics
import subprocess
import sys
import time


def prepare(directory, name, state):
    # Only the source, the existing file and this run's target: the other targets' pages
    # would crowd the page cache.
    for f in os.listdir(directory):
        if f.startswith("out-"):
            os.remove(os.path.join(directory, f))
    target = os.path.join(directory, f"out-{name}")
    if state == "existing":
        shutil.copyfile(os.path.join(directory, "existing"), target)
        with open(target, "rb+") as f:
            os.fsync(f.fileno())
    os.sync()


def timed(command):
    started = time.perf_counter()
    done = subprocess.run(command, shell=True, stdout=subprocess.PIPE, check=True, text=True)
    elapsed = time.perf_counter() - started
    for line in done.stdout.splitlines():
        if line.startswith("elapsed_s "):
            return float(line.split()[1])
    return elapsed


def main():
    directory, rounds = sys.argv[1], int(sys.argv[2])
    commands = dict(arg.split("=", 1) for arg in sys.argv[3:])
    times = {(name, state): [] for name in commands for state in ("new", "existing")}
    runs = list(times)
    for r in range(rounds):
        random.shuffle(runs)
        for name, state in runs:
            prepare(directory, name, state)
            times[(name, state)].append(timed(commands[name]))
        print(f"round {r + 1}/{rounds}: load {os.getloadavg()[0]:.1f}", file=sys.stderr, flush=True)
    for state in ("new", "existing"):
        cat = statistics.median(times[("cat", state)])
        print(f"{state} target ({rounds} rounds): min / median / max, median / cat's")
        for name in commands:
            t = times[(name, state)]
            print(f"  {name:14} {min(t):7.3f} {statistics.median(t):7.3f} {max(t):7.3f} s"
                  f"   {statistics.median(t) / cat:5.2f}x")
        for name in commands:
            ratios = sorted(a / c for a, c in zip(times[(name, state)], times[("cat", state)]))
            print(f"  {name:14} per round / cat that round: min {ratios[0]:.2f}x, "
                  f"median {statistics.median(ratios):.2f}x, max {ratios[-1]:.2f}x")
    for f in os.listdir(directory):
        if f.startswith("out-"):
            os.remove(os.path.join(directory, f))


if __name__ == "__main__":
    main()
