#!/usr/bin/env python3
"""Drives the real qts-decoder in a pseudo-terminal, as a user at an xterm would.

Each run starts the program in DIR under GNU time (for its peak memory), types the two
names once the banner is up, waits for the menu and then times the conversion from the
moment F<key> is typed to the program's exit.

    program-driver.py time PROGRAM DIR SOURCE TARGET [--runs N] [--warmup W] [--key K]
                      [--keep-target]
        after W untimed runs, prints one line per run and then "median_s", "min_s",
        "elapsed_s" (the last run's) and "peak_kib" lines
    program-driver.py idle PROGRAM DIR SOURCE TARGET [--seconds S]
        leaves the program at the menu for S seconds and prints the CPU it used then
        ("idle_cpu_ticks", "idle_cpu_s"); then ends it with F1

The target is removed before every start, so each run writes a new file, unless
--keep-target is given (an existing target is then written over).
"""

import argparse
import fcntl
import os
import re
import select
import statistics
import struct
import sys
import tempfile
import termios
import time

ROWS, COLUMNS = 25, 80
F_KEYS = {1: b"\x1bOP", 2: b"\x1bOQ", 3: b"\x1bOR", 4: b"\x1bOS"}
ESCAPES = re.compile(rb"\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b[()][0-9A-Za-z]|\x1b[=>78]")
TICKS = os.sysconf("SC_CLK_TCK")


class Session:
    """One start of the program under a new pty; the output is read all the time, so the
    program never waits on a full terminal."""

    def __init__(self, program, directory, peak_file):
        pid, master = os.forkpty()
        if pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
                os.chdir(directory)
                env = dict(os.environ, TERM="xterm-256color")
                env.pop("COLUMNS", None)
                env.pop("LINES", None)
                os.execve("/usr/bin/time",
                          ["/usr/bin/time", "-f", "%M", "-o", peak_file, program], env)
            finally:
                os._exit(127)
        self.pid = pid
        self.master = master
        self.output = b""
        self.open = True

    def pump(self, wait):
        """Takes in what has arrived, waiting at most `wait` seconds for it."""
        if not self.open:
            time.sleep(wait)
            return
        ready, _, _ = select.select([self.master], [], [], wait)
        if not ready:
            return
        try:
            data = os.read(self.master, 1 << 16)
        except OSError:  # EIO: every holder of the terminal has gone
            data = b""
        if data:
            self.output += data
        else:
            self.open = False

    def wait_for(self, text, deadline=60.0):
        end = time.monotonic() + deadline
        while text not in ESCAPES.sub(b"", self.output):
            if time.monotonic() > end or not self.open:
                sys.exit(f"the program did not show {text!r}; it wrote {self.output[-400:]!r}")
            self.pump(0.05)

    def type(self, data):
        os.write(self.master, data)

    def program_pid(self):
        """The program itself: the only child of GNU time."""
        end = time.monotonic() + 10
        while time.monotonic() < end:
            try:
                with open(f"/proc/{self.pid}/task/{self.pid}/children") as children:
                    found = children.read().split()
                if found:
                    return int(found[0])
            except OSError:
                pass
            self.pump(0.01)
        sys.exit("the program did not start")

    def finish(self):
        """Reads until the terminal closes, then reaps; the exit status."""
        while self.open:
            self.pump(1.0)
        _, status = os.waitpid(self.pid, 0)
        os.close(self.master)
        return os.waitstatus_to_exitcode(status)


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime and stime


def start_at_menu(args, peak_file):
    target = os.path.join(args.dir, args.target)
    if os.path.exists(target) and not args.keep_target:
        os.remove(target)
    session = Session(os.path.abspath(args.program), args.dir, peak_file)
    session.wait_for(b"QTS-Decoder v2.0")
    session.type(args.source.encode() + b"\r" + args.target.encode() + b"\r")
    session.wait_for(b"Koi-8 => Dos")
    return session


def time_runs(args):
    times, peaks = [], []
    with tempfile.TemporaryDirectory() as scratch:
        peak_file = os.path.join(scratch, "peak")
        for run in range(1 - args.warmup, args.runs + 1):
            session = start_at_menu(args, peak_file)
            started = time.perf_counter()
            session.type(F_KEYS[args.key])
            status = session.finish()
            elapsed = time.perf_counter() - started
            if status != 0:
                sys.exit(f"run {run}: exit status {status}")
            if run < 1:
                continue
            with open(peak_file) as peak:
                peaks.append(int(peak.read().split()[-1]))
            times.append(elapsed)
            print(f"run {run}: {elapsed:.3f} s, peak {peaks[-1] / 1024:.1f} MiB", flush=True)
    print(f"median_s {statistics.median(times):.4f}")
    print(f"min_s {min(times):.4f}")
    print(f"elapsed_s {times[-1]:.4f}")
    print(f"peak_kib {max(peaks)}")


def idle_cpu(args):
    with tempfile.TemporaryDirectory() as scratch:
        session = start_at_menu(args, os.path.join(scratch, "peak"))
        pid = session.program_pid()
        session.pump(0.5)  # the menu is drawn; let the last output settle
        before = cpu_ticks(pid)
        end = time.monotonic() + args.seconds
        while time.monotonic() < end:
            session.pump(min(0.5, max(0.0, end - time.monotonic())))
        used = cpu_ticks(pid) - before
        session.type(F_KEYS[1])
        status = session.finish()
        if status != 0:
            sys.exit(f"exit status {status}")
    print(f"idle_cpu_ticks {used}")
    print(f"idle_cpu_s {used / TICKS:.3f}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("what", choices=["time", "idle"])
    parser.add_argument("program")
    parser.add_argument("dir")
    parser.add_argument("source")
    parser.add_argument("target")
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--key", type=int, choices=sorted(F_KEYS), default=1)
    parser.add_argument("--seconds", type=float, default=5.0)
    parser.add_argument("--keep-target", action="store_true")
    args = parser.parse_args()
    if args.what == "time":
        time_runs(args)
    else:
        idle_cpu(args)


if __name__ == "__main__":
    main()
