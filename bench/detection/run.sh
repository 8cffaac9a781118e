#!/usr/bin/env bash
# The detection benches, on the held-out part of the corpus (read from Debian packages, see
# corpus.py):
#  1. the program's --detect beside enca, uchardet, jschardet and chardet for every language,
#     code page and snippet length (peers.py; jschardet and chardet are installed with npm
#     into build/detection-peers, at the versions of peers/package.json);
#  2. the Russian model in detail beside enca, uchardet and librcd as libraries (DetectionEval).
# Usage: bench/detection/run.sh [train|heldout] [SNIPPETS]
#   (default heldout; train is for tuning; SNIPPETS per language and length for peers.py)
set -euo pipefail
cd "$(dirname "$0")/../.."
part=${1:-heldout}
snippets=${2:-150}
scripts/ensure-deps
cmake --preset release >/dev/null
cmake --build --preset release --target qts-decoder DetectionEval -- -j6 >/dev/null
peers=build/detection-peers
mkdir -p "$peers"
cp bench/detection/peers/package.json "$peers/"
(cd "$peers" && npm install --no-audit --no-fund --no-package-lock --silent)
bench/detection/peers.py --program build/release/qts-decoder --node-modules "$PWD/$peers/node_modules" \
  --part "$part" --snippets "$snippets"
echo
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bench/detection/corpus.py "$part" "$work/corpus"
build/release/bench/detection/DetectionEval "$work/corpus"
