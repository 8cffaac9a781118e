#!/usr/bin/env bash
# Scores enca, uchardet, librcd and the program's own detection side by side on the
# held-out part of the corpus, extracted from the installed Debian packages at run time.
# Usage: bench/detection/run.sh [train|heldout]   (default heldout; train is for tuning)
set -euo pipefail
cd "$(dirname "$0")/../.."
part=${1:-heldout}
scripts/ensure-deps
cmake --preset release >/dev/null
cmake --build --preset release --target DetectionEval -- -j6 >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bench/detection/corpus.py "$part" "$work/corpus"
build/release/bench/detection/DetectionEval "$work/corpus"
