#!/usr/bin/env bash
# The detection bench, on the held-out part of the corpus (read from Debian packages, see
# corpus.py): the program's --detect beside enca, uchardet, jschardet and chardet for every
# language, code page and snippet length (peers.py; jschardet and chardet are installed with
# npm into build/detection-peers, at the versions of peers/package.json).
# Usage: bench/detection/run.sh [train|heldout] [SNIPPETS] [--own-only]
#   (default heldout; train is for tuning, where --own-only scores the program alone;
#   SNIPPETS per language and length for peers.py)
set -euo pipefail
cd "$(dirname "$0")/../.."
part=${1:-heldout}
snippets=${2:-150}
own=()
[ "${3:-}" = --own-only ] && own=(--own-only)
scripts/ensure-deps
cmake --preset release >/dev/null
cmake --build --preset release --target qts-decoder -- -j6 >/dev/null
peers=build/detection-peers
mkdir -p "$peers"
cp bench/detection/peers/package.json "$peers/"
(cd "$peers" && npm install --no-audit --no-fund --no-package-lock --silent)
bench/detection/peers.py --program build/release/qts-decoder --node-modules "$PWD/$peers/node_modules" \
  --part "$part" --snippets "$snippets" "${own[@]}"
