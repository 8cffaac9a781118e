#!/usr/bin/env bash
# The repair bench: `qts-decoder --repair -t PAGE` on Russian and Ukrainian text from the
# held-out part of the detection corpus (bench/detection/corpus.py), damaged by chains of
# wrong readings made with glibc's tables (chains.py: "P as X > Y" is text in page P read as
# X and saved as Y; one such reading and two, among CP866, CP1251, KOI8-R, ISO-8859-5,
# MacCyrillic, Latin-1 and CP1252, saved as UTF-8 or through the interactive program's
# wrong-key letter maps), snippets of 32, 64 and 256 characters. For each chain and length
# it prints the snippets, the share in which the chain lost characters (a byte the page read
# as has no character for: "?" in its place) and the share --repair gave back as it was
# (each lost character may be any one character); then clean text in every page, which must
# come out unchanged (100 %), and a summary against the goals. With --throughput it also
# times --repair on a 1 GiB damaged file (built once in build/repair-bench from the tuning
# part). While the program refuses --repair its figures read "not available".
# No peer: no Debian package repairs such text (ftfy is not in Debian).
# Usage: bench/repair/run.sh [SNIPPETS] [--throughput [FILE_MIB]]
#   (SNIPPETS per language and length, 25 by default; bench/repair/repair.py --help for more)
set -euo pipefail
cd "$(dirname "$0")/../.."
snippets=25
if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then
  snippets=$1
  shift
fi
scripts/ensure-deps
cmake --preset release >/dev/null
cmake --build --preset release --target qts-decoder -- -j6 >/dev/null
bench/repair/repair.py --program build/release/qts-decoder --snippets "$snippets" "$@"
